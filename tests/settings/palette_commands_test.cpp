#include "settings/palette_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "settings/settings_file.h"
#include "support/full_disk.h"
#include "support/settings_home.h"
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

  // A pipe that nobody reads is refused at once rather than waited on.
  const auto pipe = tmp / "pipe.pal";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(export_palette(pipe, {}).error(), "ファイル読み込みエラー: " + platform::describe_os_error(ENXIO));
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
