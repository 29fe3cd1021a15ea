#include "commands/conversion_job.h"
#include "palette/builtin_palettes.h"
#include "settings/settings_file.h"

namespace tessary::commands {

PaletteLookup settings_palette_lookup() {
  return [](const std::string& id) -> std::optional<std::vector<dot_smither::Rgb>> {
    // Read anew for every job: the page may have saved new user palettes since the last one.
    const settings::AppSettings loaded = settings::load_settings();
    auto colors = palette::colors_for_palette_id(id, loaded.user_palettes);
    if (!colors) return std::nullopt;
    std::vector<dot_smither::Rgb> out;
    out.reserve(colors->size());
    for (const auto& c : *colors) out.push_back({c.red, c.green, c.blue});
    return out;
  };
}

}  // namespace tessary::commands
