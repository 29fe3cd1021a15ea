#pragma once
// The palette commands that change the stored user palettes: each loads the whole settings record,
// changes it and saves it whole. Ids are compared after normalisation, so "user:<id>" and "<id>" name
// the same palette. Errors: "指定されたパレットが見つかりません" (nothing is saved) or the error of
// save_settings.

#include <string>
#include <string_view>
#include <vector>

#include "palette/palette.h"
#include "platform/result.h"

namespace tessary::settings {

// Replaces the name and colours of the first matching palette; its stored id stays.
Status<std::string> update_palette(std::string_view id, std::string name, std::vector<palette::Rgb> colors);

// Replaces the name of the first matching palette.
Status<std::string> update_palette_name(std::string_view id, std::string name);

// Removes every matching palette and clears selectedPaletteId when it names them; paletteOrder stays.
Status<std::string> delete_user_palette(std::string_view id);

}  // namespace tessary::settings
