#include "settings/settings_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "support/child_checks.h"
#include "support/settings_home.h"
#include "support/special_files.h"
#include "support/temp_folder.h"

namespace tessary::settings {
namespace {

using testing::SettingsHome;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::size_t files_in(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(SettingsFilePath, XdgThenHome) {
  SettingsHome env;
  EXPECT_EQ(settings_file_path(), env.settings_file());

  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(settings_file_path(), env.home() / ".config" / "dotsmither" / "Dotsmither" / "config" / "settings.json");
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(settings_file_path(), env.home() / ".config" / "dotsmither" / "Dotsmither" / "config" / "settings.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_file_path(), env.home() / ".config" / "dotsmither" / "Dotsmither" / "config" / "settings.json");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(settings_file_path(), std::nullopt);
  ::unsetenv("HOME");
  EXPECT_EQ(settings_file_path(), std::nullopt);

  // Without a path: defaults on loading, a fixed error on saving.
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(save_settings(default_settings()).error(), "設定ファイルのパスを取得できません");
}

TEST(SettingsFile, FirstRunGivesDefaultsAndCreatesNothing) {
  SettingsHome env;
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(load_settings_command(), *json::write_compact(json::Json(default_settings())));
  EXPECT_FALSE(std::filesystem::exists(env.tmp() / "xdg"));
}

TEST(SettingsFile, SaveWritesIndentedRecordThatLoadsBack) {
  SettingsHome env;
  ASSERT_TRUE(save_settings_command(default_settings()).ok());
  const std::string bytes = testing::read_text(env.settings_file());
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
  SettingsHome env;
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
    testing::write_text(env.settings_file(), content);
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_EQ(testing::read_text(env.settings_file()), content);
  }
}

TEST(SettingsFile, ASaveKeepsAFileThatDoesNotReadAsARecordBesideIt) {
  SettingsHome env;
  std::filesystem::create_directories(env.settings_file().parent_path());
  AppSettings mine;
  mine.user_palettes = {{"6f1c1d6e-2b7a-4c39-9d1e-1f2a3b4c5d6e", "mine", {{1, 2, 3}}}};
  const std::string valid = *json::write_indented(json::Json(mine));
  std::string colour_300 = valid;
  colour_300.replace(colour_300.find("3\n"), 1, "300");
  const std::string bad_files[] = {"{", colour_300, "\xEF\xBB\xBF" + valid};

  int n = 0;
  for (const auto& content : bad_files) {
    SCOPED_TRACE(content);
    testing::write_text(env.settings_file(), content);
    CaptureStderr();
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_EQ(GetCapturedStderr(), "");  // loading stays silent

    CaptureStderr();
    ASSERT_TRUE(save_settings(default_settings()).ok());
    const std::string said = GetCapturedStderr();
    const std::string backup = env.settings_file().string() + ".invalid-" + std::to_string(++n);
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    EXPECT_NE(said.find(backup), std::string::npos) << said;
    EXPECT_EQ(testing::read_text(backup), content);  // earlier backups are never overwritten
    EXPECT_EQ(load_settings(), default_settings());
  }
  // A file that reads as a record is replaced without a backup.
  CaptureStderr();
  ASSERT_TRUE(save_settings(mine).ok());
  ASSERT_TRUE(save_settings(default_settings()).ok());
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(files_in(env.settings_file().parent_path()), 1u + n);
}

TEST(SettingsFile, LoadingAndSavingShareOneSizeLimit) {
  SettingsHome env;
  AppSettings old;
  old.theme = "dark";
  ASSERT_TRUE(save_settings(old).ok());

  // A palette name that makes the text exactly as long as loading accepts, and one byte longer.
  AppSettings big;
  big.user_palettes = {{"id", "", {}}};
  const std::size_t frame = json::write_indented(json::Json(big))->size();
  big.user_palettes[0].name.assign(MAX_SETTINGS_FILE_BYTES - frame + 1, 'a');
  auto r = save_settings(big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ファイル書き込み失敗: " + platform::describe_os_error(EFBIG));
  EXPECT_EQ(load_settings(), old);

  big.user_palettes[0].name.pop_back();
  ASSERT_TRUE(save_settings(big).ok());
  EXPECT_EQ(std::filesystem::file_size(env.settings_file()), MAX_SETTINGS_FILE_BYTES);
  // Loading reads it (parsing 64 MiB of text would only make the test slow).
  EXPECT_TRUE(platform::read_file_text(env.settings_file(), MAX_SETTINGS_FILE_BYTES).ok());
}

TEST(SettingsFile, ASavedFileIsAlwaysReadableAndWritableByItsOwner) {
  SettingsHome env;
  ASSERT_TRUE(save_settings(default_settings()).ok());
  for (unsigned mode : {0000u, 0200u, 0444u, 0640u}) {
    ASSERT_EQ(::chmod(env.settings_file().c_str(), mode), 0);
    ASSERT_TRUE(save_settings(default_settings()).ok()) << mode;
    struct stat st {};
    ASSERT_EQ(::stat(env.settings_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode | 0600) << mode;
  }
}

// The folders a save makes to hold the settings are the user's alone, as folders made for one user's
// files should be; folders that already exist keep their modes.
TEST(SettingsFile, TheFoldersASaveMakesAreTheUsersAlone) {
  const mode_t old_umask = ::umask(022);
  for (const bool config_home_exists : {false, true}) {
    SCOPED_TRACE(config_home_exists ? "an existing config home" : "a fresh config home");
    SettingsHome env;
    const std::filesystem::path config = env.settings_file().parent_path();
    const std::filesystem::path xdg = config.parent_path().parent_path().parent_path();
    if (config_home_exists) {
      std::filesystem::create_directories(xdg / "dotsmither");
      ASSERT_EQ(::chmod(xdg.c_str(), 0755), 0);
      ASSERT_EQ(::chmod((xdg / "dotsmither").c_str(), 0755), 0);
    }
    ASSERT_TRUE(save_settings(default_settings()).ok());
    const unsigned made = 0700, kept = 0755;
    for (const auto& [folder, mode] : {std::pair{xdg, config_home_exists ? kept : made},
                                       {xdg / "dotsmither", config_home_exists ? kept : made},
                                       {xdg / "dotsmither/Dotsmither", made},
                                       {config, made}}) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
      EXPECT_EQ(st.st_mode & 07777, mode) << folder;
    }
  }
  ::umask(old_umask);
}

// The file a settings link names may have a name as long as the system allows: it is made, and then
// replaced again, by saves, and a copy of it that does not read as a record is kept under a name that
// fits beside it.
TEST(SettingsFile, ALinkToAFileWithTheLongestNameIsSavedAgain) {
  SettingsHome env;
  std::string name;
  for (int i = 0; i < 82; ++i) name += "設";
  name += ".json";  // 251 bytes
  const std::filesystem::path real = std::filesystem::path(env.tmp() / "dotfiles") / name;
  std::filesystem::create_directories(real.parent_path());
  std::filesystem::create_directories(env.settings_file().parent_path());
  std::filesystem::create_symlink(real, env.settings_file());
  AppSettings record;
  for (const std::string theme : {"dark", "light"}) {
    record.theme = theme;
    auto saved = save_settings(record);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(load_settings(), record);
  }
  testing::write_text(real, "{");
  CaptureStderr();
  ASSERT_TRUE(save_settings(record).ok());
  EXPECT_NE(GetCapturedStderr().find(".invalid-1"), std::string::npos);
  EXPECT_EQ(load_settings(), record);
  EXPECT_TRUE(std::filesystem::is_symlink(env.settings_file()));
  EXPECT_EQ(files_in(real.parent_path()), 2u);  // the file and its kept copy
}

// A save killed at any moment leaves the old record or the new one, never a file that fails to load.
TEST(SettingsFile, ASaveKilledAtAnyMomentLeavesAWholeRecord) {
  SettingsHome env;
  AppSettings a;
  a.palette_size = 1;
  a.user_palettes = {{"a", std::string(200000, 'a'), {}}};
  AppSettings b = a;
  b.palette_size = 2;
  ASSERT_TRUE(save_settings(a).ok());

  for (int round = 0; round < 40; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      for (int i = 0;; ++i) {
        if (!save_settings(i % 2 ? a : b).ok()) ::_exit(1);
        if (::write(ready[1], "s", 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    // Let the child finish a few saves, then kill it wherever it is in the next one.
    char c;
    for (int i = 0; i <= round % 4; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own";
    const AppSettings loaded = load_settings();
    ASSERT_TRUE(loaded == a || loaded == b) << "round " << round;
  }
}

TEST(SettingsFile, PipeInPlaceOfTheFileGivesDefaultsWithoutWaiting) {
  SettingsHome env;
  std::filesystem::create_directories(env.settings_file().parent_path());
  ASSERT_EQ(::mkfifo(env.settings_file().c_str(), 0600), 0);
  EXPECT_EQ(load_settings(), default_settings());
}

TEST(SettingsFile, HugeFileGivesDefaults) {
  SettingsHome env;
  std::filesystem::create_directories(env.settings_file().parent_path());
  testing::write_text(env.settings_file(), "");
  // A sparse file: large on paper, nothing on disk.
  ASSERT_EQ(::truncate(env.settings_file().c_str(), static_cast<off_t>(MAX_SETTINGS_FILE_BYTES) + 1), 0);
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(std::filesystem::file_size(env.settings_file()), MAX_SETTINGS_FILE_BYTES + 1);
}

TEST(SettingsFile, FolderInPlaceOfTheFile) {
  SettingsHome env;
  std::filesystem::create_directories(env.settings_file());
  EXPECT_EQ(load_settings(), default_settings());
  auto r = save_settings(default_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ファイル書き込み失敗: " + platform::describe_os_error(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(env.settings_file()));
  EXPECT_EQ(files_in(env.settings_file().parent_path()), 1u);  // the failed save left no temporary file
}

TEST(SettingsFile, FileInPlaceOfTheConfigFolder) {
  SettingsHome env;
  std::filesystem::create_directories(env.settings_file().parent_path().parent_path());
  testing::write_text(env.settings_file().parent_path(), "not a folder");
  auto r = save_settings(default_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("ディレクトリ作成失敗: ", 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::string("ディレクトリ作成失敗: ").size());
  EXPECT_EQ(testing::read_text(env.settings_file().parent_path()), "not a folder");
}

// Runs `checks` in a child process whose files may grow to at most `bytes` bytes, with SIGXFSZ ignored as
// the program ignores it, so that a write past the limit fails with EFBIG instead of ending the process.
// Gives what `checks` gives ("" when all is well), or why the child failed.
std::string under_file_size_limit(rlim_t bytes, const std::function<std::string()>& checks) {
  auto prepare = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  const testing::ChildRun run = testing::run_checks_in_child(prepare, checks);
  return run.prepared ? run.failure : "the file-size limit could not be set";
}

TEST(SettingsFile, ASaveBeyondTheFileSizeLimitKeepsTheOldRecord) {
  SettingsHome env;
  AppSettings old;
  old.theme = "dark";
  ASSERT_TRUE(save_settings(old).ok());
  const std::string failure = under_file_size_limit(100, [&]() -> std::string {
    auto r = save_settings(default_settings());  // 243 bytes
    if (r.ok()) return "the save succeeded";
    if (r.error() != "ファイル書き込み失敗: " + platform::describe_os_error(EFBIG)) return "reason " + r.error();
    if (load_settings() != old) return "the old record was lost";
    if (files_in(env.settings_file().parent_path()) != 1) return "a temporary file was left";
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(load_settings(), old);
  EXPECT_EQ(files_in(env.settings_file().parent_path()), 1u);
}

TEST(SettingsFile, TextThatCannotBeWrittenAsJson) {
  SettingsHome env;
  AppSettings s;
  s.output_path = "\xFF";
  auto r = save_settings(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("シリアライズ失敗: ", 0), 0u) << r.error();
  EXPECT_FALSE(std::filesystem::exists(env.settings_file()));
}

TEST(SettingsFile, SaveKeepsALinkAndThePermissions) {
  SettingsHome env;
  const std::filesystem::path real = env.tmp() / "dotfiles/settings.json";
  std::filesystem::create_directories(real.parent_path());
  std::filesystem::create_directories(env.settings_file().parent_path());
  testing::write_text(real, "{}");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink(real, env.settings_file());

  ASSERT_TRUE(save_settings(default_settings()).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(env.settings_file()));
  EXPECT_EQ(testing::read_text(real).size(), 243u);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A save replaces only a regular file or makes a missing one, whether the settings file is a link to it
// or stands there itself. A pipe (with no reader, so a write would wait), a device, a socket or a folder
// fails the save at once and stays exactly as it was, as does the link; no temporary file is left.
TEST(SettingsFile, ASaveReplacesNothingButARegularFile) {
  const std::string invalid = "ファイル書き込み失敗: " + platform::describe_os_error(EINVAL);
  struct Row {
    const char* name;
    std::function<bool(const std::string&)> make;  // false: it could not be made
    std::string error;                             // empty: saved
  } rows[] = {
      {"pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, invalid},
      {"device", testing::make_null_device, invalid},
      {"socket", testing::make_socket_node, invalid},
      {"folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; },
       "ファイル書き込み失敗: " + platform::describe_os_error(EISDIR)},
      {"file",
       [](const std::string& p) {
         testing::write_text(p, *json::write_indented(json::Json(default_settings())));
         return true;
       },
       ""},
      {"missing", [](const std::string&) { return true; }, ""},
  };
  AppSettings record;
  record.theme = "dark";
  for (const bool linked : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (linked ? " behind a link" : " in place"));
      SettingsHome env;
      const std::filesystem::path folder = env.settings_file().parent_path();
      std::filesystem::create_directories(folder);
      const std::filesystem::path target =
          linked ? std::filesystem::path(env.tmp() / "targets/settings.json") : env.settings_file();
      std::filesystem::create_directories(target.parent_path());
      if (!row.make(target)) {
        // Only root may make a device node; the other rows still run.
        const int e = errno;
        ASSERT_EQ(std::string(row.name) + " " + std::strerror(e), std::string("device ") + std::strerror(EPERM));
        std::printf("[  SKIPPED ] the device row: this user may not make device nodes\n");
        continue;
      }
      struct stat link_before {};
      if (linked) {
        std::filesystem::create_symlink(target, env.settings_file());
        ASSERT_EQ(::lstat(env.settings_file().c_str(), &link_before), 0);
      }
      struct stat before {};
      const bool existed = ::lstat(target.c_str(), &before) == 0;

      auto saved = save_settings(record);
      struct stat after {};
      ASSERT_EQ(::lstat(target.c_str(), &after) == 0, existed || row.error.empty());
      if (row.error.empty()) {
        EXPECT_TRUE(saved.ok()) << saved.error();
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(testing::read_text(target), *json::write_indented(json::Json(record)));
      } else {
        EXPECT_EQ(saved.ok() ? std::string("saved") : saved.error(), row.error);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_dev, before.st_dev);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
      }
      if (linked) {
        struct stat link_after {};
        ASSERT_EQ(::lstat(env.settings_file().c_str(), &link_after), 0);
        EXPECT_TRUE(S_ISLNK(link_after.st_mode));
        EXPECT_EQ(link_after.st_ino, link_before.st_ino);
        EXPECT_EQ(std::filesystem::read_symlink(env.settings_file()), target);
        EXPECT_EQ(files_in(target.parent_path()), 1u);
      }
      EXPECT_EQ(files_in(folder), 1u);
    }
  }
}

// A load running while saves replace the file sees one whole record or the other, never a torn one
// (which would read as the defaults).
TEST(SettingsFile, LoadDuringSaveSeesAWholeRecord) {
  SettingsHome env;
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
