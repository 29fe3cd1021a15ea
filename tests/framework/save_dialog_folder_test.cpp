#include "framework/save_dialog_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace tessary::framework {
namespace {

TEST(SaveDialogFolder, ABareNameHasNoFolderPart) {
  EXPECT_FALSE(has_folder_part(""));
  EXPECT_FALSE(has_folder_part("パレット.pal"));
  EXPECT_FALSE(has_folder_part(".pal"));
  EXPECT_TRUE(has_folder_part("out/パレット.pal"));
  EXPECT_TRUE(has_folder_part("./a.pal"));
  EXPECT_TRUE(has_folder_part("/a.pal"));
}

TEST(SaveDialogFolder, TheLastConfirmedThenDocumentsThenHome) {
  testing::TempFolder t;
  const std::string last = t / "last", documents = t / "documents", home = t / "home", gone = t / "gone";
  testing::make_dirs(last);
  testing::make_dirs(documents);
  testing::make_dirs(home);
  testing::write_text(t / "file", "");
  struct Case {
    SaveDialogFolders folders;
    std::string expected;
  } cases[] = {
      {{last, documents, home}, last},
      {{"", documents, home}, documents},    // before any save dialog was confirmed
      {{gone, documents, home}, documents},  // the last folder was removed since
      {{"", "", home}, home},                // the system names no documents folder
      {{"", gone, home}, home},              // or one that does not exist
      {{"", t / "file", home}, home},        // or a file
      {{last, "", home}, last},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(save_dialog_folder(c.folders), c.expected)
        << c.folders.last_confirmed << " | " << c.folders.documents << " | " << c.folders.home;
  }
}

}  // namespace
}  // namespace tessary::framework
