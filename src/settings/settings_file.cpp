#include "settings/settings_file.h"

#include <cerrno>
#include <system_error>

#include "platform/config_folder.h"
#include "platform/file_system.h"
#include "platform/folder_lock.h"
#include "platform/log.h"
#include "platform/text_file.h"

namespace tessary::settings {

namespace {

// The record stored in the file at `path`, or none when it cannot be read or is not a valid record.
std::optional<AppSettings> read_settings_file(const std::filesystem::path& path) {
  auto text = platform::read_file_text(path, MAX_SETTINGS_FILE_BYTES);
  if (!text) return std::nullopt;
  auto record = json::read_text<AppSettings>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

Err<std::string> write_failure(const std::string& description) { return Err("ファイル書き込み失敗: " + description); }

// Before a save replaces a file that does not read as a record (loading gives the defaults for it), the
// file is kept beside it as "settings.json.invalid-N", so the user's palettes in it are not lost and no
// earlier backup is overwritten. Nothing is done for a valid file, a missing one or anything that is not
// a file.
Status<std::string> keep_unreadable_file(const std::filesystem::path& requested) {
  const std::filesystem::path path = platform::followed_link(requested);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || read_settings_file(path)) return Ok;
  auto kept = platform::keep_beside(path, ".invalid-");
  if (!kept) return Err(std::move(kept).error());
  platform::print_diagnostic("読み込めない設定ファイルを保存の前に退避しました: " + kept->string());
  return Ok;
}

}  // namespace

std::optional<std::filesystem::path> settings_file_path() {
  auto folder = platform::user_config_folder("com", "dotsmither", "Dotsmither");
  if (!folder) return std::nullopt;
  return *folder / "settings.json";
}

AppSettings load_settings() {
  auto path = settings_file_path();
  if (!path) return default_settings();
  std::error_code ec;
  (void)std::filesystem::status(*path, ec);
  if (ec) return default_settings();
  auto record = read_settings_file(*path);
  if (!record) return default_settings();
  return std::move(*record);
}

std::size_t stored_settings_size() {
  if (auto path = settings_file_path()) {
    std::error_code ec;
    const auto status = std::filesystem::status(*path, ec);
    if (!ec && std::filesystem::is_regular_file(status)) {
      const auto size = std::filesystem::file_size(*path, ec);
      if (!ec && size <= MAX_SETTINGS_FILE_BYTES) return static_cast<std::size_t>(size);
    }
  }
  return indented_size(default_settings()).value_or(0);
}

namespace {

// The folder that holds the settings file, made with every missing parent. What this makes is the
// user's alone (0700): nobody else has a reason to look into it, nor to open it and so hold its lock.
Status<std::string> make_settings_folder(const std::filesystem::path& path) {
  auto made = platform::fs::ensure_private_folder(path.parent_path().string());
  if (!made) return Err("ディレクトリ作成失敗: " + made.error());
  return Ok;
}

// Writes the record to the settings file at `path`, whose folder exists; the caller holds the lock.
Status<std::string> write_settings_file(const std::filesystem::path& path, const AppSettings& settings) {
  auto text = json::write_indented(json::Json(settings));
  if (!text) return Err("シリアライズ失敗: " + text.error());
  // Loading refuses a larger file, so writing one would lose the record at the next start.
  if (text->size() > MAX_SETTINGS_FILE_BYTES) return write_failure(platform::describe_os_error(EFBIG));

  if (auto kept = keep_unreadable_file(path); !kept) return write_failure(kept.error());

  // The owner must always be able to read the file back and replace it again.
  auto written = platform::write_file_atomically(path, text.value(), {.always = 0600});
  if (!written) return write_failure(written.error());
  return Ok;
}

}  // namespace

Status<std::string> save_settings(const AppSettings& settings) {
  auto path = settings_file_path();
  if (!path) return Err(std::string("設定ファイルのパスを取得できません"));
  if (auto made = make_settings_folder(*path); !made) return made;
  // Waits for a change that another process is making to finish, so that this save cannot fall between
  // that change's load and its save. Where the folder cannot be locked, or another process holds the lock
  // for longer than a change takes, the save goes on all the same: it still replaces the file whole.
  const platform::FolderLock lock(path->parent_path());
  return write_settings_file(*path, settings);
}

Status<std::string> update_settings(const std::function<Status<std::string>(AppSettings&)>& change) {
  const auto path = settings_file_path();
  for (;;) {
    std::optional<platform::FolderLock> lock;
    if (path) lock.emplace(path->parent_path());
    AppSettings settings = load_settings();
    if (auto changed = change(settings); !changed) return changed;
    if (!path) return Err(std::string("設定ファイルのパスを取得できません"));
    // A folder that another save made after the lock was tried may hold a record this load did not see:
    // start again, this time under the lock.
    std::error_code ec;
    if (lock->state() == platform::FolderLock::State::NoFolder && std::filesystem::exists(path->parent_path(), ec))
      continue;
    if (auto made = make_settings_folder(*path); !made) return made;
    return write_settings_file(*path, settings);
  }
}

std::string load_settings_command() {
  auto text = json::write_compact(json::Json(load_settings()));
  // A loaded record holds only valid UTF-8, so writing it cannot fail; the defaults are the fallback.
  if (!text) return *json::write_compact(json::Json(default_settings()));
  return std::move(*text);
}

Status<std::string> save_settings_command(const AppSettings& settings) { return save_settings(settings); }

}  // namespace tessary::settings
