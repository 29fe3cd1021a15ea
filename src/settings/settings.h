#pragma once
// The settings record kept between runs and its JSON forms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "palette/palette.h"

namespace tessary::settings {

// Fields in the order of their JSON keys. The back end checks types only; the page gives the values
// their meaning.
struct AppSettings {
  std::uint32_t palette_size = 16;
  std::string output_path;
  std::string filename_template = "{original}_{colors}";
  std::uint32_t scale_factor = 4;
  std::string theme = "light";
  std::optional<std::uint32_t> grid_size;          // none: automatic detection
  std::optional<std::string> selected_palette_id;  // none: no palette
  std::vector<palette::UserPalette> user_palettes;
  std::vector<std::string> palette_order;
  bool scale_only = false;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

AppSettings default_settings();
std::string default_theme();

// All ten keys in field order, null for a missing grid size or palette id.
void to_json(json::Json& out, const AppSettings& settings);

// The length in bytes of json::write_indented(json::Json(settings)), or none when that fails. The
// colours of the user palettes, most of a large record, are counted rather than written out.
std::optional<std::size_t> indented_size(const AppSettings& settings);

}  // namespace tessary::settings

namespace tessary::json {

// Object form (paletteSize, outputPath, filenameTemplate and scaleFactor required, the rest defaulted)
// or array form (four to ten values in field order).
template <>
struct Reader<settings::AppSettings> {
  static ReadResult<settings::AppSettings> read(const Json& v);
};

}  // namespace tessary::json
