#include "settings/settings.h"

#include <array>

namespace tessary::settings {

AppSettings default_settings() { return AppSettings{}; }

std::string default_theme() { return "light"; }

void to_json(json::Json& out, const AppSettings& s) {
  using json::Json;
  out = Json::object();
  out["paletteSize"] = s.palette_size;
  out["outputPath"] = s.output_path;
  out["filenameTemplate"] = s.filename_template;
  out["scaleFactor"] = s.scale_factor;
  out["theme"] = s.theme;
  out["gridSize"] = s.grid_size ? Json(*s.grid_size) : Json(nullptr);
  out["selectedPaletteId"] = s.selected_palette_id ? Json(*s.selected_palette_id) : Json(nullptr);
  Json palettes = Json::array();
  for (const auto& p : s.user_palettes) palettes.push_back(Json(p));
  out["userPalettes"] = std::move(palettes);
  Json order = Json::array();
  for (const auto& id : s.palette_order) order.push_back(id);
  out["paletteOrder"] = std::move(order);
  out["scaleOnly"] = s.scale_only;
}

namespace {

// Decimal digits of a colour channel.
std::size_t digits(std::uint8_t v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

// The length of one user palette in the indented text, from its opening brace to its closing one, at
// the depth of an element of userPalettes. The palette's own lines are written out with its colours
// left empty; each colour then takes its bracket lines and three number lines at their depths.
std::optional<std::size_t> indented_palette_size(const palette::UserPalette& p) {
  const palette::UserPalette shell{p.id, p.name, {}};
  auto text = json::write_indented(json::Json(shell));
  if (!text) return std::nullopt;
  constexpr std::size_t kDepth = 4;  // each of the three key lines and the closing brace sit this much deeper
  std::size_t size = text->size() + 4 * kDepth;
  if (p.colors.empty()) return size;
  size -= 2;  // "[]"
  // "[\n", then per colour "        [\n" and three lines "          N,\n" (the last without the comma) and
  // "        ]", ",\n" between colours and "\n" after the last, and "      ]" closing the list.
  size += 2;
  for (const auto& c : p.colors) size += 10 + (12 + digits(c.red)) + (12 + digits(c.green)) + (11 + digits(c.blue)) + 9;
  size += 2 * (p.colors.size() - 1) + 1 + 7;
  return size;
}

}  // namespace

std::optional<std::size_t> indented_size(const AppSettings& s) {
  AppSettings frame;  // everything but the user palettes, written out
  frame.palette_size = s.palette_size;
  frame.output_path = s.output_path;
  frame.filename_template = s.filename_template;
  frame.scale_factor = s.scale_factor;
  frame.theme = s.theme;
  frame.grid_size = s.grid_size;
  frame.selected_palette_id = s.selected_palette_id;
  frame.palette_order = s.palette_order;
  frame.scale_only = s.scale_only;
  auto text = json::write_indented(json::Json(frame));
  if (!text) return std::nullopt;
  std::size_t size = text->size();
  if (s.user_palettes.empty()) return size;
  // "[]" becomes "[\n", each palette on lines indented by 4 with ",\n" between and "\n" after the last,
  // and "  ]".
  size = size - 2 + 2 + 3;
  for (const auto& p : s.user_palettes) {
    auto palette_size = indented_palette_size(p);
    if (!palette_size) return std::nullopt;
    size += 4 + *palette_size;
  }
  size += 2 * (s.user_palettes.size() - 1) + 1;
  return size;
}

}  // namespace tessary::settings

namespace tessary::json {

namespace {
using settings::AppSettings;
constexpr std::array<Field<AppSettings>, 10> kFields{
    field<AppSettings, &AppSettings::palette_size>("paletteSize", true),
    field<AppSettings, &AppSettings::output_path>("outputPath", true),
    field<AppSettings, &AppSettings::filename_template>("filenameTemplate", true),
    field<AppSettings, &AppSettings::scale_factor>("scaleFactor", true),
    field<AppSettings, &AppSettings::theme>("theme", false),
    field<AppSettings, &AppSettings::grid_size>("gridSize", false),
    field<AppSettings, &AppSettings::selected_palette_id>("selectedPaletteId", false),
    field<AppSettings, &AppSettings::user_palettes>("userPalettes", false),
    field<AppSettings, &AppSettings::palette_order>("paletteOrder", false),
    field<AppSettings, &AppSettings::scale_only>("scaleOnly", false),
};
constexpr std::size_t kRequired = 4;
}  // namespace

ReadResult<AppSettings> Reader<AppSettings>::read(const Json& v) {
  AppSettings out = settings::default_settings();
  auto r = read_record<AppSettings>(v, "AppSettings", kFields, kRequired, out);
  if (!r) return Err(std::move(r).error());
  return out;
}

}  // namespace tessary::json
