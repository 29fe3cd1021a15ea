#include "settings/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "config_home.h"
#include "platform/text_file.h"

namespace tessary::settings {
namespace {

using testing::ConfigHome;
using testing::TempFolder;

std::size_t files_in(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(SettingsFilePath, XdgThenHome) {
  ConfigHome env;
  EXPECT_EQ(settings_file_path(), env.settings_file());

  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(settings_file_path(), env.tmp() / "home" / ".config" / "dotsmither" / "Dotsmither" / "config" / "settings.json");
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(settings_file_path(), env.tmp() / "home" / ".config" / "dotsmither" / "Dotsmither" / "config" / "settings.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_file_path(), env.tmp() / "home" / ".config" / "dotsmither" / "Dotsmither" / "config" / "settings.json");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(settings_file_path(), std::nullopt);
  ::unsetenv("HOME");
  EXPECT_EQ(settings_file_path(), std::nullopt);

  // Without a path: defaults on loading, a fixed error on saving.
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(save_settings(default_settings()).error(), "設定ファイルのパスを取得できません");
}

TEST(SettingsFile, FirstRunGivesDefaultsAndCreatesNothing) {
  ConfigHome env;
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(load_settings_command(), *json::write_compact(json::Json(default_settings())));
  EXPECT_FALSE(std::filesystem::exists(env.tmp() / "xdg"));
}

TEST(SettingsFile, SaveWritesIndentedRecordThatLoadsBack) {
  ConfigHome env;
  ASSERT_TRUE(save_settings_command(default_settings()).ok());
  const std::string bytes = TempFolder::read(env.settings_file());
  EXPECT_EQ(bytes.size(), 243u);
  EXPECT_EQ(bytes, *json::write_indented(json::Json(default_settings())));

  AppSettings s;
  s.palette_size = 0;
  s.filename_template = "";
  s.grid_size = 7;
  s.selected_palette_id = "user:x";
  s.user_palettes = {{"x", "青", {{0, 0, 255}}}};
  s.palette_order = {"user:x"};
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(load_settings(), s);
  // Only the settings file is in the folder: no temporary file is left behind.
  EXPECT_EQ(files_in(env.settings_file().parent_path()), 1u);
}

TEST(SettingsFile, BadFilesGiveDefaultsAndStayUntouched) {
  ConfigHome env;
  std::filesystem::create_directories(env.settings_file().parent_path());
  const std::string valid = *json::write_indented(json::Json(default_settings()));
  const std::string bad_files[] = {
      "",
      "{",
      valid.substr(0, valid.size() / 2),
      "\xEF\xBB\xBF" + valid,
      "\xFF\xFE" + valid,
      R"({"outputPath":"o","filenameTemplate":"t","scaleFactor":2})",
      R"({"paletteSize":8,"outputPath":"o","filenameTemplate":"t","scaleFactor":2,"theme":null})",
      "[1,2,3]",
      valid + "\n{}",
  };
  for (const auto& content : bad_files) {
    SCOPED_TRACE(content);
    TempFolder::write(env.settings_file(), content);
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_EQ(TempFolder::read(env.settings_file()), content);
  }
}

TEST(SettingsFile, HugeFileGivesDefaults) {
  ConfigHome env;
  std::filesystem::create_directories(env.settings_file().parent_path());
  TempFolder::write(env.settings_file(), "");
  // A sparse file: large on paper, nothing on disk.
  ASSERT_EQ(::truncate(env.settings_file().c_str(), static_cast<off_t>(MAX_SETTINGS_FILE_BYTES) + 1), 0);
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(std::filesystem::file_size(env.settings_file()), MAX_SETTINGS_FILE_BYTES + 1);
}

TEST(SettingsFile, FolderInPlaceOfTheFile) {
  ConfigHome env;
  std::filesystem::create_directories(env.settings_file());
  EXPECT_EQ(load_settings(), default_settings());
  auto r = save_settings(default_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ファイル書き込み失敗: " + platform::describe_os_error(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(env.settings_file()));
  EXPECT_EQ(files_in(env.settings_file().parent_path()), 1u);  // the failed save left no temporary file
}

TEST(SettingsFile, FileInPlaceOfTheConfigFolder) {
  ConfigHome env;
  std::filesystem::create_directories(env.settings_file().parent_path().parent_path());
  TempFolder::write(env.settings_file().parent_path(), "not a folder");
  auto r = save_settings(default_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("ディレクトリ作成失敗: ", 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::string("ディレクトリ作成失敗: ").size());
  EXPECT_EQ(TempFolder::read(env.settings_file().parent_path()), "not a folder");
}

TEST(SettingsFile, FullDiskKeepsTheOldRecord) {
  ConfigHome env;
  AppSettings old;
  old.theme = "dark";
  ASSERT_TRUE(save_settings(old).ok());
  Status<std::string> r = Ok;
  {
    testing::FileSizeLimit full_disk(100);
    r = save_settings(default_settings());
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ファイル書き込み失敗: " + platform::describe_os_error(EFBIG));
  EXPECT_EQ(load_settings(), old);
  EXPECT_EQ(files_in(env.settings_file().parent_path()), 1u);
}

TEST(SettingsFile, TextThatCannotBeWrittenAsJson) {
  ConfigHome env;
  AppSettings s;
  s.output_path = "\xFF";
  auto r = save_settings(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("シリアライズ失敗: ", 0), 0u) << r.error();
  EXPECT_FALSE(std::filesystem::exists(env.settings_file()));
}

TEST(SettingsFile, SaveKeepsALinkAndThePermissions) {
  ConfigHome env;
  const auto real = env.tmp() / "dotfiles" / "settings.json";
  std::filesystem::create_directories(real.parent_path());
  std::filesystem::create_directories(env.settings_file().parent_path());
  TempFolder::write(real, "{}");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink(real, env.settings_file());

  ASSERT_TRUE(save_settings(default_settings()).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(env.settings_file()));
  EXPECT_EQ(TempFolder::read(real).size(), 243u);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A load running while saves replace the file sees one whole record or the other, never a torn one
// (which would read as the defaults).
TEST(SettingsFile, LoadDuringSaveSeesAWholeRecord) {
  ConfigHome env;
  AppSettings a;
  a.palette_size = 1;
  a.user_palettes = {{"a", std::string(20000, 'a'), {}}};
  AppSettings b;
  b.palette_size = 2;
  b.user_palettes = {{"b", std::string(30000, 'b'), {}}};
  ASSERT_TRUE(save_settings(a).ok());

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      AppSettings s = load_settings();
      if (s != a && s != b) ++torn;
    }
  });
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(save_settings(i % 2 ? a : b).ok());
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tessary::settings
