#pragma once
// The settings file: where it lives, loading with defaults on any failure, and saving it whole.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"
#include "settings/settings.h"

namespace tessary::settings {

// A settings file larger than this is not read (loading then gives the defaults), and a save whose text
// would be larger fails, so every saved file can be loaded again.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 64u * 1024 * 1024;

// <per-user config folder of "dotsmither"/"Dotsmither">/settings.json, or none when the user's folders
// cannot be found.
std::optional<std::filesystem::path> settings_file_path();

// The stored record, or the defaults when there is no file or it cannot be read or is not a valid
// record. Never fails, reports nothing and never touches the file.
AppSettings load_settings();

// The length of the settings text as it stands, without reading the file: the settings file's size
// when loading would read it (a regular file of at most MAX_SETTINGS_FILE_BYTES; one that is not a valid
// record counts too), else the size of the defaults' text, which loading then gives.
std::size_t stored_settings_size();

// Writes the record, as it is, to the settings file in its indented form. The file is replaced in one
// step: a reader sees the old record or the new one, never part of one. An existing file that does not
// read as a record is first kept beside it as "settings.json.invalid-N" (one line on standard error
// says so); the saved file is always readable and writable by its owner. Errors:
// "設定ファイルのパスを取得できません", "ディレクトリ作成失敗: ...", "シリアライズ失敗: ...",
// "ファイル書き込み失敗: ..." (also for a text over MAX_SETTINGS_FILE_BYTES, the old file kept).
// The save holds the settings lock (below) while it writes.
Status<std::string> save_settings(const AppSettings& settings);

// Loads the record, lets `change` change it and saves it as save_settings does, all under an advisory
// lock on the settings folder that every save and every such change takes, so no other process's save
// can fall between this load and this save and undo the change. When `change` fails, nothing is saved
// and its error is given.
Status<std::string> update_settings(const std::function<Status<std::string>(AppSettings&)>& change);

// Command load_settings: the stored record (or the defaults) as compact JSON. Never rejected.
std::string load_settings_command();

// Command save_settings: nothing on success, otherwise the text the call is rejected with.
Status<std::string> save_settings_command(const AppSettings& settings);

}  // namespace tessary::settings
