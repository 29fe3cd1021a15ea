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

TEST(SaveDialogFolder, TheDefaultPathGivesOnlyAnAbsoluteExistingFolder) {
  testing::TempFolder t;
  const std::string folder = t / "画像";
  testing::make_dirs(folder);
  testing::write_text(t / "file", "");
  struct Case {
    std::string path, expected;
  } cases[] = {
      {folder, folder},             // a folder itself
      {folder + "/a.png", folder},  // the folder of a file, which need not exist yet
      {t / "file", t.path()},       // a file that is there
      {t / "gone/a.png", ""},       // a folder that does not exist
      {t / "file/a.png", ""},       // or is a file
      {"./a.png", ""},              // a relative path, though its folder is there
      {".", ""},
      {"a.png", ""},  // a bare name
      {"", ""},
      {"/a.png", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(default_path_folder(c.path), c.expected) << c.path;
}

TEST(SaveDialogFolder, TheRememberedFolderThenDocumentsForASaveThenHome) {
  testing::TempFolder t;
  const std::string last = t / "last", documents = t / "documents", home = t / "home", account = t / "account",
                    gone = t / "gone", file = t / "file";
  testing::make_dirs(last);
  testing::make_dirs(documents);
  testing::make_dirs(home);
  testing::make_dirs(account);
  testing::write_text(file, "");
  using enum DialogKind;
  struct Case {
    DialogKind kind;
    DialogFolders folders;
    std::string expected;
  } cases[] = {
      {Save, {last, documents, home, account}, last},
      {Save, {"", documents, home, account}, documents},    // before any save dialog was confirmed
      {Save, {gone, documents, home, account}, documents},  // the last folder was removed since
      {Save, {"", "", home, account}, home},                // the system names no documents folder
      {Save, {"", gone, home, account}, home},              // or one that does not exist
      {Save, {"", file, home, account}, home},              // or a file
      {Save, {"", ".", home, account}, home},               // or a relative path
      {Save, {last, "", home, account}, last},
      {Open, {last, documents, home, account}, last},
      {Folder, {last, documents, home, account}, last},
      {Open, {"", documents, home, account}, home},  // the documents folder is for saves only
      {Folder, {"", documents, home, account}, home},
      {Folder, {gone, documents, home, account}, home},
      {Open, {".", documents, home, account}, home},  // a relative folder, never the working folder's
      {Open, {"", "", "", account}, account},         // HOME unset or empty
      {Open, {"", "", "..", account}, account},       // relative
      {Open, {"", "", gone, account}, account},       // missing
      {Open, {"", "", file, account}, account},       // a file
      {Open, {"", "", "/", account}, "/"},            // the root folder is a home as good as any
      {Open, {"", "", gone, ""}, "/"},                // and the password database names none
      {Open, {"", "", gone, gone}, "/"},              // or one that does not exist
      {Save, {"", "", "", "."}, "/"},                 // or a relative one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialog_start_folder(c.kind, c.folders), c.expected)
        << static_cast<int>(c.kind) << " | " << c.folders.remembered << " | " << c.folders.documents << " | "
        << c.folders.home << " | " << c.folders.account_home;
  }
}

}  // namespace
}  // namespace tessary::framework
