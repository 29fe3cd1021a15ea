#pragma once
// Bodies of the palette commands that store nothing. Each gives its result or the one message text the
// command rejects with. The commands that change stored palettes live with the settings.

#include <string>
#include <vector>

#include "palette/palette.h"
#include "platform/result.h"

namespace tessary::palette {

// A new user palette with a fresh id and the name and colours unchanged. Never fails.
UserPalette create_palette(std::string name, std::vector<Rgb> colors);

// A new user palette with the colours of the JASC-PAL file at `path`. Errors:
// "ファイル読み込みエラー: ..." (cannot be read, or not UTF-8) or "パレット形式エラー: ...".
Result<UserPalette, std::string> import_palette(const std::string& path, std::string name);

// Writes `colors` as a JASC-PAL file at `path`. Error: "ファイル読み込みエラー: ...".
Status<std::string> export_palette(const std::string& path, const std::vector<Rgb>& colors);

}  // namespace tessary::palette
