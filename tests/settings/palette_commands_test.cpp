#include "settings/palette_commands.h"

#include <gtest/gtest.h>

#include "support/full_disk.h"
#include "support/settings_home.h"
#include "support/temp_folder.h"
#include "platform/text_file.h"
#include "settings/settings_file.h"

namespace tessary::settings {
namespace {

using testing::SettingsHome;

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
