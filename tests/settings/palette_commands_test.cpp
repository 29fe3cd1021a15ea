#include "settings/palette_commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "settings/settings_file.h"
#include "support/full_disk.h"
#include "support/plain_user.h"
#include "support/settings_home.h"
#include "support/special_files.h"
#include "support/temp_folder.h"

namespace tessary::settings {
namespace {

using palette::Rgb;
using testing::SettingsHome;

bool is_v4_uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(CreatePalette, FreshIdAndValuesUnchanged) {
  auto a = create_palette("", {});
  auto b = create_palette("", {});
  EXPECT_TRUE(is_v4_uuid(a.id)) << a.id;
  EXPECT_TRUE(is_v4_uuid(b.id)) << b.id;
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.name, "");
  EXPECT_TRUE(a.colors.empty());
  auto c = create_palette("赤", {{255, 0, 0}, {255, 0, 0}});
  EXPECT_EQ(c.colors.size(), 2u);
  EXPECT_EQ(c.name, "赤");
}

TEST(ImportPalette, ReadsFileOrGivesItsMessage) {
  testing::TempFolder tmp;
  const auto good = tmp / "good.pal";
  testing::write_text(good, "JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n");
  auto p = import_palette(good, "good");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(is_v4_uuid(p->id));
  EXPECT_EQ(p->name, "good");
  EXPECT_EQ(p->colors, (std::vector<Rgb>{{1, 2, 3}}));

  EXPECT_EQ(import_palette(tmp / "absent.pal", "x").error(),
            "ファイル読み込みエラー: " + platform::describe_os_error(ENOENT));

  const auto binary = tmp / "binary.pal";
  testing::write_text(binary, std::string("JASC-PAL\n0100\n0\n\xFF\xFE\x00", 19));
  EXPECT_EQ(import_palette(binary, "x").error(),
            "ファイル読み込みエラー: " + std::string(platform::INVALID_UTF8_DESCRIPTION));

  EXPECT_EQ(import_palette(tmp.path(), "x").error(), "ファイル読み込みエラー: " + platform::describe_os_error(EISDIR));

  // A NUL byte would cut the path short and name the good file.
  EXPECT_EQ(import_palette(good + std::string("\0/x.pal", 7), "x").error(),
            "ファイル読み込みエラー: " + platform::describe_os_error(EINVAL));

  const auto header = tmp / "header.pal";
  testing::write_text(header, "GIMP Palette\n0100\n0\n");
  EXPECT_EQ(import_palette(header, "x").error(), "パレット形式エラー: JASC-PALヘッダーがありません");
}

TEST(ImportPalette, PipesDevicesAndHugeFilesFailAtOnce) {
  testing::TempFolder tmp;
  const auto pipe = tmp / "pipe.pal";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int silent_writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // keeps the pipe open, writes nothing
  ASSERT_GE(silent_writer, 0);
  std::filesystem::create_symlink("/dev/zero", tmp / "zero.pal");
  std::filesystem::create_symlink("/dev/urandom", tmp / "random.pal");
  const auto huge = tmp / "huge.pal";
  testing::write_text(huge, "JASC-PAL\r\n0100\r\n0\r\n");
  std::filesystem::resize_file(huge, 1u << 30);  // sparse: large on paper only
  const auto largest = tmp / "largest.pal";
  testing::write_text(largest, "JASC-PAL\r\n0100\r\n0\r\n");
  std::filesystem::resize_file(largest, MAX_PALETTE_FILE_BYTES);

  for (const auto& path : {pipe, tmp / "zero.pal", tmp / "random.pal"}) {
    EXPECT_EQ(import_palette(path, "x").error(), "ファイル読み込みエラー: " + platform::describe_os_error(EINVAL))
        << path;
  }
  EXPECT_EQ(import_palette(huge, "x").error(), "ファイル読み込みエラー: " + platform::describe_os_error(EFBIG));
  // A file of exactly the limit is read (its padding lies after the colours).
  auto at_limit = import_palette(largest, "x");
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_TRUE(at_limit->colors.empty());
  ::close(silent_writer);
}

// An import that the page could not save along with the settings as they stand is refused. The file of
// the most colours an import reads makes a record of about 34 MiB, which does not fit beside a saved
// palette of half the limit; a small palette still does.
TEST(ImportPalette, APaletteThatWouldNotFitInTheSettingsIsRefused) {
  SettingsHome env;
  constexpr std::size_t kColours = 599180;
  std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(kColours);
  text.reserve(MAX_PALETTE_FILE_BYTES);
  for (std::size_t i = 0; i < kColours; ++i) text += "\r\n0 0 0";
  ASSERT_LE(text.size(), MAX_PALETTE_FILE_BYTES);
  const auto huge = env.tmp() / "huge.pal";
  testing::write_text(huge, text);
  const auto small = env.tmp() / "small.pal";
  testing::write_text(small, "JASC-PAL\r\n0100\r\n1\r\n1 2 3");

  auto first = import_palette(small, "half");
  ASSERT_TRUE(first.ok()) << first.error();
  // The settings as the page saves them with this palette, its name made half the limit long. (Written
  // here as save_settings writes them: writing and reading such a text through the JSON library would
  // only make the test slow.)
  AppSettings s;
  s.user_palettes = {*first};
  s.selected_palette_id = "user:" + first->id;
  s.palette_order = {*s.selected_palette_id};
  const std::string frame = json::write_indented(json::Json(s)).value();
  const std::size_t name_at = frame.find("\"half\"") + 1;
  const std::string saved =
      frame.substr(0, name_at) + std::string(MAX_SETTINGS_FILE_BYTES / 2, 'a') + frame.substr(name_at + 4);
  std::filesystem::create_directories(env.settings_file().parent_path());
  std::ofstream(env.settings_file(), std::ios::binary).write(saved.data(), static_cast<std::streamsize>(saved.size()));

  EXPECT_EQ(import_palette(huge, "huge").error(), "ファイル読み込みエラー: " + platform::describe_os_error(EFBIG));
  EXPECT_TRUE(import_palette(small, "small").ok());

  // The settings file is as it was, within the size that loading reads.
  std::string now(saved.size() + 1, '\0');
  std::ifstream in(env.settings_file(), std::ios::binary);
  in.read(now.data(), static_cast<std::streamsize>(now.size()));
  now.resize(static_cast<std::size_t>(in.gcount()));
  EXPECT_TRUE(now == saved);
  EXPECT_LE(saved.size(), MAX_SETTINGS_FILE_BYTES);
}

TEST(ExportPalette, WritesFileOrGivesItsMessage) {
  testing::TempFolder tmp;
  const auto path = tmp / "out.pal";
  ASSERT_TRUE(export_palette(path, {}).ok());
  EXPECT_EQ(testing::read_text(path), "JASC-PAL\r\n0100\r\n0");
  EXPECT_EQ(export_palette(tmp.path(), {}).error(), "ファイル読み込みエラー: " + platform::describe_os_error(EISDIR));

  // A NUL byte would cut the path short and overwrite out.pal.
  EXPECT_EQ(export_palette(path + std::string("\0/x.pal", 7), {{1, 2, 3}}).error(),
            "ファイル読み込みエラー: " + platform::describe_os_error(EINVAL));
  EXPECT_EQ(testing::read_text(path), "JASC-PAL\r\n0100\r\n0");
}

// Only a regular file or a new one is written. Anything else fails at once, as for reading: a pipe, even
// one with a reader that never reads (writing to it could wait for as long as the reader does), gets
// nothing.
TEST(ExportPalette, APipeOrDeviceIsRefusedAtOnce) {
  testing::TempFolder tmp;
  const auto pipe = tmp / "pipe.pal";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const bool device = testing::make_null_device(tmp / "null");
  if (device) std::filesystem::create_symlink(tmp / "null", tmp / "null.pal");
  const std::string invalid = "ファイル読み込みエラー: " + platform::describe_os_error(EINVAL);

  EXPECT_EQ(export_palette(pipe, {{1, 2, 3}}).error(), invalid);  // no reader
  const int silent_reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(silent_reader, 0);
  EXPECT_EQ(export_palette(pipe, {{1, 2, 3}}).error(), invalid);
  char got[64];
  EXPECT_EQ(::read(silent_reader, got, sizeof got), 0);  // nothing was written, and no writer holds it open
  ::close(silent_reader);

  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  if (device) {  // only where this user may make device nodes
    EXPECT_EQ(export_palette(tmp / "null", {}).error(), invalid);
    EXPECT_EQ(export_palette(tmp / "null.pal", {}).error(), invalid);
    EXPECT_TRUE(std::filesystem::is_character_file(tmp / "null"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "null.pal"));
  }
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// A file that a rename would change in more than its content is written in place: a file with a second
// name (both names see the new colours) and, where the tests run as root, a file of another user (it
// keeps its owner).
TEST(ExportPalette, AFileWithAnotherNameOrOwnerIsWrittenInPlace) {
  testing::TempFolder tmp;
  const auto first = tmp / "first.pal";
  const auto second = tmp / "second.pal";
  testing::write_text(first, "old");
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  const ino_t inode = stat_of(first).st_ino;
  ASSERT_TRUE(export_palette(first, {{1, 2, 3}}).ok());
  EXPECT_EQ(testing::read_text(first), "JASC-PAL\r\n0100\r\n1\r\n1 2 3");
  EXPECT_EQ(testing::read_text(second), "JASC-PAL\r\n0100\r\n1\r\n1 2 3");
  EXPECT_EQ(stat_of(first).st_ino, inode);
  EXPECT_EQ(stat_of(first).st_nlink, 2u);

  if (::geteuid() == 0) {
    const auto theirs = tmp / "theirs.pal";
    testing::write_text(theirs, "a longer old content than the new one will be, to see it truncated");
    ASSERT_EQ(::chown(theirs.c_str(), testing::kPlainUser, testing::kPlainUser), 0);
    ASSERT_TRUE(export_palette(theirs, {}).ok());
    EXPECT_EQ(testing::read_text(theirs), "JASC-PAL\r\n0100\r\n0");
    EXPECT_EQ(stat_of(theirs).st_uid, testing::kPlainUser);
    EXPECT_EQ(stat_of(theirs).st_gid, testing::kPlainUser);
  }
}

// A writable file in a folder that takes no new file is written in place; a new file there cannot be
// made.
TEST(ExportPalette, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  testing::TempFolder tmp;
  const std::string folder = tmp / "locked";
  const std::string path = folder + "/mine.pal";
  testing::write_text(path, "old");
  const auto run = testing::as_plain_user(tmp.path(), [&]() -> std::string {
    if (::chmod(folder.c_str(), 0555) != 0) return "chmod failed";
    const ino_t inode = stat_of(path).st_ino;
    auto written = export_palette(path, {{4, 5, 6}});
    if (!written.ok()) return "the export failed: " + written.error();
    if (testing::read_text(path) != "JASC-PAL\r\n0100\r\n1\r\n4 5 6") return "content " + testing::read_text(path);
    if (stat_of(path).st_ino != inode) return "the file was replaced";
    auto refused = export_palette(folder + "/new.pal", {});
    if (refused.ok()) return "a new file was made in a read-only folder";
    if (refused.error() != "ファイル読み込みエラー: " + platform::describe_os_error(EACCES)) return refused.error();
    return "";
  });
  if (!run.ran) GTEST_SKIP() << "cannot give up root's rights here";
  EXPECT_EQ(run.failure, "");
}

TEST(ExportPalette, AWriteThatFailsKeepsTheFileItWouldReplace) {
  testing::TempFolder tmp;
  const auto disk = tmp / "disk";
  std::filesystem::create_directory(disk);
  const std::string path = tmp / "disk/mine.pal";
  const std::vector<Rgb> many(20000, Rgb{255, 255, 255});  // about 260 KB of text

  const std::string failure = testing::on_full_disk(disk, 64 * 1024, [&]() -> std::string {
    if (!export_palette(path, {{1, 2, 3}}).ok()) return "the small export failed";
    auto full = export_palette(path, many);
    if (full.ok()) return "an export larger than the disk succeeded";
    if (full.error().rfind("ファイル読み込みエラー: ", 0) != 0) return "reason " + full.error();
    if (testing::read_text(path) != "JASC-PAL\r\n0100\r\n1\r\n1 2 3") return "the old file was damaged";
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(disk)) ++entries;
    if (entries != 1) return "a part-written file was left";
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST(ExportPalette, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  testing::TempFolder tmp;
  const auto kept = tmp / "kept.pal";
  testing::write_text(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(export_palette(kept, {{1, 2, 3}}).ok());
  ASSERT_TRUE(export_palette(tmp / "new.pal", {}).ok());
  ::umask(old_umask);
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((tmp / "new.pal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(testing::read_text(kept), "JASC-PAL\r\n0100\r\n1\r\n1 2 3");
}

// A palette file whose name is as long as the system allows (a palette named with 82 Japanese
// characters) is exported over again, as after confirming the overwrite in the save dialog.
TEST(ExportPalette, AFileWithTheLongestNameIsExportedOverAgain) {
  testing::TempFolder tmp;
  std::string name;
  for (int i = 0; i < 82; ++i) name += "色";
  const std::string path = tmp / (name + ".pal");  // 250 bytes
  ASSERT_TRUE(export_palette(path, {{1, 2, 3}}).ok());
  auto again = export_palette(path, {{4, 5, 6}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(testing::read_text(path), "JASC-PAL\r\n0100\r\n1\r\n4 5 6");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

AppSettings stored() {
  AppSettings s;
  s.theme = "dark";
  s.selected_palette_id = "user:p1";
  s.user_palettes = {
      {"p1", "one", {{1, 1, 1}}},
      {"user:p1", "same id once normalised", {{2, 2, 2}}},
      {"p2", "two", {{3, 3, 3}}},
  };
  s.palette_order = {"user:p1", "user:p2", "builtin:bgb"};
  return s;
}

TEST(UpdatePalette, ChangesTheFirstMatchOnly) {
  SettingsHome env;
  ASSERT_TRUE(save_settings(stored()).ok());

  ASSERT_TRUE(update_palette("user:p1", "new", {{9, 9, 9}}).ok());
  AppSettings expected = stored();
  expected.user_palettes[0].name = "new";
  expected.user_palettes[0].colors = {{9, 9, 9}};
  EXPECT_EQ(load_settings(), expected);

  ASSERT_TRUE(update_palette_name("p1", "renamed").ok());
  expected.user_palettes[0].name = "renamed";
  EXPECT_EQ(load_settings(), expected);
}

TEST(UpdatePalette, UnknownIdChangesNothing) {
  SettingsHome env;
  // With no settings file nothing is found and no file is made.
  EXPECT_EQ(update_palette("p1", "x", {}).error(), "指定されたパレットが見つかりません");
  EXPECT_EQ(update_palette_name("p1", "x").error(), "指定されたパレットが見つかりません");
  EXPECT_EQ(delete_user_palette("p1").error(), "指定されたパレットが見つかりません");
  EXPECT_FALSE(std::filesystem::exists(env.settings_file()));

  ASSERT_TRUE(save_settings(stored()).ok());
  const std::string before = testing::read_text(env.settings_file());
  EXPECT_EQ(update_palette("p3", "x", {}).error(), "指定されたパレットが見つかりません");
  EXPECT_EQ(delete_user_palette("builtin:bgb").error(), "指定されたパレットが見つかりません");
  EXPECT_EQ(testing::read_text(env.settings_file()), before);
}

TEST(DeleteUserPalette, RemovesEveryMatchAndClearsTheSelection) {
  SettingsHome env;
  ASSERT_TRUE(save_settings(stored()).ok());
  ASSERT_TRUE(delete_user_palette("p2").ok());
  AppSettings expected = stored();
  expected.user_palettes.pop_back();
  EXPECT_EQ(load_settings(), expected);  // the selection named another palette and stays

  ASSERT_TRUE(delete_user_palette("user:user:p1").ok());
  expected.user_palettes.clear();
  expected.selected_palette_id.reset();
  EXPECT_EQ(load_settings(), expected);  // paletteOrder keeps its entries
}

// Two processes renaming palettes of one settings file at the same time: each finds its own last name
// every time, so neither ever undid the other's change.
TEST(UpdatePalette, TwoProcessesChangingTheSettingsLoseNothing) {
  SettingsHome env;
  AppSettings start;
  start.user_palettes = {{"p1", "p1-none", {{1, 1, 1}}}, {"p2", "p2-none", {{2, 2, 2}}}};
  ASSERT_TRUE(save_settings(start).ok());
  constexpr int kRenames = 200;

  std::vector<pid_t> children;
  for (const std::string id : {"p1", "p2"}) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int lost = 0;
      std::string mine = id + "-none";
      for (int i = 0; i < kRenames; ++i) {
        for (const auto& p : load_settings().user_palettes)
          if (p.id == id && p.name != mine) ++lost;
        mine = id + "-" + std::to_string(i);
        if (!update_palette_name(id, mine).ok()) ::_exit(2);
      }
      ::_exit(lost == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a change was undone, or a rename failed";
  }
  const auto palettes = load_settings().user_palettes;
  ASSERT_EQ(palettes.size(), 2u);
  EXPECT_EQ(palettes[0].name, "p1-199");
  EXPECT_EQ(palettes[1].name, "p2-199");
}

// Any process that can open the settings folder can take its lock and keep it. A save, and a change
// made by loading and saving, then go on without it after a short wait instead of waiting for as long
// as the other process likes (the window would freeze meanwhile): each is done while the lock is still
// held, and the file holds its record.
TEST(UpdatePalette, AnotherProcessKeepingTheLockDelaysChangesOnlyBriefly) {
  SettingsHome env;
  ASSERT_TRUE(save_settings(stored()).ok());
  const std::string folder = env.settings_file().parent_path().string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::sleep(60);  // far longer than any change waits; ended by the test
    ::_exit(0);
  }
  struct Ended {
    pid_t pid;
    ~Ended() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ended{holder};
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the other process could not take the lock";
  ::close(ready[0]);
  auto still_locked = [&] {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
  };

  AppSettings record = stored();
  record.theme = "light";
  auto saved = save_settings(record);
  EXPECT_TRUE(still_locked()) << "the save waited for the lock to be given up";
  EXPECT_TRUE(saved.ok()) << saved.error();
  auto renamed = update_palette_name("p2", "renamed");
  EXPECT_TRUE(still_locked()) << "the change waited for the lock to be given up";
  EXPECT_TRUE(renamed.ok()) << renamed.error();

  record.user_palettes[2].name = "renamed";
  EXPECT_EQ(load_settings(), record);
}

TEST(UpdatePalette, FailedSaveGivesItsText) {
  SettingsHome env;
  ASSERT_TRUE(save_settings(stored()).ok());
  Status<std::string> r = Ok;
  {
    testing::FileSizeLimit full_disk(64);
    r = update_palette("p1", "x", {});
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ファイル書き込み失敗: " + platform::describe_os_error(EFBIG));
  EXPECT_EQ(load_settings(), stored());
}

}  // namespace
}  // namespace tessary::settings
