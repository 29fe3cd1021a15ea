#pragma once
// The bodies of the palette commands. Each gives its result or the one text the command rejects with;
// the dispatcher reads the arguments and sends the reply. The list of built-in palettes is
// palette::get_builtin_palettes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "palette/palette.h"
#include "platform/result.h"

namespace tessary::settings {

// ---- commands that store nothing: the page adds what they give to its copy of the settings ----

// A new user palette with a fresh id and the name and colours unchanged. Never fails.
palette::UserPalette create_palette(std::string name, std::vector<palette::Rgb> colors);

// The largest palette file that import_palette reads: far beyond any real palette (256 colours take a
// few kilobytes), and small enough that the colours of one import always fit in the settings file.
inline constexpr std::size_t MAX_PALETTE_FILE_BYTES = 4u * 1024 * 1024;

// A new user palette with the colours of the JASC-PAL file at `path`, which must be a regular file of
// at most MAX_PALETTE_FILE_BYTES. Errors: "ファイル読み込みエラー: ..." (cannot be read, is no regular
// file, is too large, or is not UTF-8; or "File too large" when the settings as they stand, with the
// palette added, would be longer than MAX_SETTINGS_FILE_BYTES) or "パレット形式エラー: ...".
Result<palette::UserPalette, std::string> import_palette(const std::string& path, std::string name);

// Writes `colors` as a JASC-PAL file at `path`. Error: "ファイル読み込みエラー: ...".
Status<std::string> export_palette(const std::string& path, const std::vector<palette::Rgb>& colors);

// ---- commands that change the stored user palettes ----
// Each loads the whole settings record, changes it and saves it whole, under the settings lock
// (update_settings), so two processes never undo each other's change. Ids are compared after
// normalisation, so "user:<id>" and "<id>" name the same palette. Errors: "指定されたパレットが見つかりません"
// (nothing is saved) or the error of save_settings.

// Replaces the name and colours of the first matching palette; its stored id stays.
Status<std::string> update_palette(std::string_view id, std::string name, std::vector<palette::Rgb> colors);

// Replaces the name of the first matching palette.
Status<std::string> update_palette_name(std::string_view id, std::string name);

// Removes every matching palette and clears selectedPaletteId when it names them; paletteOrder stays.
Status<std::string> delete_user_palette(std::string_view id);

}  // namespace tessary::settings
