#pragma once
// Bodies of the palette commands that store nothing. Each gives its result or the one message text the
// command rejects with. The commands that change stored palettes live with the settings.

#include <cstddef>
#include <string>
#include <vector>

#include "palette/palette.h"
#include "platform/result.h"

namespace tessary::palette {

// A new user palette with a fresh id and the name and colours unchanged. Never fails.
UserPalette create_palette(std::string name, std::vector<Rgb> colors);

// The largest palette file that import_palette reads: far beyond any real palette (256 colours take a
// few kilobytes), and small enough that the colours of one import always fit in the settings file.
inline constexpr std::size_t MAX_PALETTE_FILE_BYTES = 4u * 1024 * 1024;

// A new user palette with the colours of the JASC-PAL file at `path`, which must be a regular file of
// at most MAX_PALETTE_FILE_BYTES. Errors: "ファイル読み込みエラー: ..." (cannot be read, is no regular
// file, is too large, or is not UTF-8) or "パレット形式エラー: ...".
Result<UserPalette, std::string> import_palette(const std::string& path, std::string name);

// Writes `colors` as a JASC-PAL file at `path`. Error: "ファイル読み込みエラー: ...".
Status<std::string> export_palette(const std::string& path, const std::vector<Rgb>& colors);

}  // namespace tessary::palette
