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
