#include "settings/settings_file.h"

#include <system_error>

#include "platform/config_folder.h"
#include "platform/text_file.h"

namespace tessary::settings {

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
  auto text = platform::read_file_text(*path, MAX_SETTINGS_FILE_BYTES);
  if (!text) return default_settings();
  auto record = json::read_text<AppSettings>(*text);
  if (!record) return default_settings();
  return std::move(*record);
}

Status<std::string> save_settings(const AppSettings& settings) {
  auto path = settings_file_path();
  if (!path) return Err(std::string("設定ファイルのパスを取得できません"));

  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return Err("ディレクトリ作成失敗: " + ec.message());

  auto text = json::write_indented(json::Json(settings));
  if (!text) return Err("シリアライズ失敗: " + text.error());

  auto written = platform::write_file_atomically(*path, *text);
  if (!written) return Err("ファイル書き込み失敗: " + written.error());
  return Ok;
}

std::string load_settings_command() {
  auto text = json::write_compact(json::Json(load_settings()));
  // A loaded record holds only valid UTF-8, so writing it cannot fail; the defaults are the fallback.
  if (!text) return *json::write_compact(json::Json(default_settings()));
  return std::move(*text);
}

Status<std::string> save_settings_command(const AppSettings& settings) { return save_settings(settings); }

}  // namespace tessary::settings
