#include "commands/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using support::TempFolder;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
namespace stdfs = std::filesystem;

TEST(ExpandPaths, KeepsOrderAndPutsEachFoldersImagesInItsPlace) {
  TempFolder t;
  support::write_text(t / "first.jpg", "x");
  support::write_text(t / "dir/only.png", "x");
  support::write_text(t / "dir/sub/deep.jpeg", "x");
  support::write_text(t / "dir/notes.txt", "x");
  support::write_text(t / "last.PNG", "x");
  support::write_text(t / "plain.txt", "x");
  support::make_dirs(t / "empty");

  auto got = expand_paths({t / "first.jpg", t / "dir", t / "last.PNG", t / "dir/only.png", t / "missing.png",
                           t / "plain.txt", t / "empty"});
  EXPECT_EQ(got, (std::vector<std::string>{t / "first.jpg", t / "dir/only.png", t / "dir/sub/deep.jpeg", t / "last.PNG",
                                           t / "dir/only.png"}));  // named again after its folder: listed twice

  EXPECT_TRUE(expand_paths({t / "missing", t / "plain.txt", t / "empty"}).empty());
}

// A folder lists its entries in the order of their names' bytes, whatever order they were made in.
TEST(ExpandPaths, ListsAFoldersEntriesInTheOrderOfTheirNames) {
  TempFolder t;
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.png", i);
    names.push_back(name);
  }
  for (const char* name : {"B.png", "a.png", "\xC3\xA9.png", "p050"}) names.push_back(name);  // p050: a folder
  std::vector<std::string> made = names;
  std::mt19937 shuffle(7);
  std::shuffle(made.begin(), made.end(), shuffle);
  for (const auto& name : made) {
    if (name == "p050") {
      support::write_text(t / "p050/inner.png", "x");
    } else {
      support::write_text(t / name, "x");
    }
  }

  std::vector<std::string> expected;
  std::sort(names.begin(), names.end());
  for (const auto& name : names) expected.push_back(t / (name == "p050" ? "p050/inner.png" : name));
  EXPECT_EQ(expected.front(), t / "B.png");  // upper case before lower case, bytes above 0x7F last
  EXPECT_EQ(expected.back(), t / "\xC3\xA9.png");
  EXPECT_EQ(expand_paths({t.path()}), expected);
}

TEST(FolderWalks, SurviveALinkBackToAnAncestorAndFollowOtherLinks) {
  TempFolder t;
  support::write_text(t / "root/a.png", "x");
  support::write_text(t / "root/sub/b.png", "x");
  support::write_text(t / "other/c.png", "x");
  stdfs::create_directory_symlink(t / "root", t / "root/sub/loop");
  stdfs::create_directory_symlink(t / "other", t / "root/side");

  auto got = expand_paths({t / "root"});
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{t / "root/a.png", t / "root/side/c.png", t / "root/sub/b.png"}));

  auto scan = scan_folders_recursive(t / "root");
  ASSERT_TRUE(scan.ok());
  std::vector<std::string> rel;
  for (const auto& f : *scan) rel.push_back(f.relative_path);
  EXPECT_EQ(rel, (std::vector<std::string>{".", "side", "sub"}));
}

namespace {

std::vector<std::string> relative_paths(const std::vector<FolderInfo>& scan) {
  std::vector<std::string> rel;
  for (const auto& f : scan) rel.push_back(f.relative_path);
  return rel;
}

std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// A folder that links make reachable by several paths is walked at each of them.
TEST(FolderWalks, AFolderIsWalkedAtEveryPathThatReachesIt) {
  TempFolder t;
  support::write_text(t / "t/a/1.png", "x");
  stdfs::create_directory_symlink("a", t / "t/b");
  support::make_dirs(t / "t/c");
  stdfs::create_directory_symlink("../a", t / "t/c/d");

  auto got = expand_paths({t / "t"});
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{t / "t/a/1.png", t / "t/b/1.png", t / "t/c/d/1.png"}));

  auto scan = scan_folders_recursive(t / "t");
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ(relative_paths(*scan), (std::vector<std::string>{"a", "b", "c/d"}));
  for (const auto& f : *scan) EXPECT_EQ(f.image_count, 1u);
}

// A link to the folder that holds it, or to a folder further up, would lead round for ever: the walk
// passes over it, and everything else is walked as usual.
TEST(FolderWalks, ALinkToTheFolderItselfOrAnAncestorIsPassedOver) {
  TempFolder t;
  support::write_text(t / "root/i.png", "x");
  support::write_text(t / "root/sub/j.png", "x");
  stdfs::create_directory_symlink(".", t / "root/self");
  stdfs::create_directory_symlink("..", t / "root/sub/up");
  support::make_dirs(t / "root/sub/deeper");
  stdfs::create_directory_symlink(t / "root", t / "root/sub/deeper/top");

  CaptureStderr();
  auto got = expand_paths({t / "root"});
  auto scan = scan_folders_recursive(t / "root");
  EXPECT_EQ(GetCapturedStderr(), "");  // a loop is no news
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{t / "root/i.png", t / "root/sub/j.png"}));
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ(relative_paths(*scan), (std::vector<std::string>{".", "sub"}));
}

// One walk enters a real folder at most 16 times; past that it passes over it and says so once.
TEST(FolderWalks, AFolderIsEnteredAtMostSixteenTimes) {
  for (int paths : {16, 17}) {
    SCOPED_TRACE(paths);
    TempFolder t;
    support::write_text(t / "top/real/i.png", "x");
    for (int link = 1; link < paths; ++link)
      stdfs::create_directory_symlink("real", t / ("top/link" + std::to_string(link)));

    CaptureStderr();
    const auto images = expand_paths({t / "top"});
    const std::string expand_said = GetCapturedStderr();
    CaptureStderr();
    const auto scan = scan_folders_recursive(t / "top");
    const std::string scan_said = GetCapturedStderr();

    EXPECT_EQ(images.size(), 16u);
    ASSERT_TRUE(scan.ok());
    EXPECT_EQ(scan->size(), 16u);
    for (const std::string& said : {expand_said, scan_said}) {
      EXPECT_EQ(lines_in(said), paths == 16 ? 0u : 1u) << said;
      if (paths == 17) {
        EXPECT_NE(said.find(t / "top/"), std::string::npos) << said;
      }
    }
  }
}

// Each level holds an image and two links to the next level, so the paths double at every level: 2^17
// ways down to the last of 18 real folders. Every level is walked, none more than 16 times, and the
// walks answer with a few hundred entries instead of a quarter of a million.
TEST(FolderWalks, ALadderOfLinksStaysSmall) {
  TempFolder t;
  constexpr int kLevels = 18;
  for (int level = 0; level < kLevels; ++level) {
    const std::string dir = t / ("real/L" + std::to_string(level));
    support::write_text(dir + "/i.png", "x");
    if (level + 1 < kLevels) {
      for (const char* link : {"a", "b"})
        stdfs::create_directory_symlink("../L" + std::to_string(level + 1), dir + "/" + link);
    }
  }
  const std::string top = t / "real/L0";
  // Levels 0 to 4 are reached by 1, 2, 4, 8 and 16 paths; each later one by 32, of which 16 are walked.
  constexpr std::size_t kWalked = 1 + 2 + 4 + 8 + 16 + 16 * (kLevels - 5);

  CaptureStderr();
  auto images = expand_paths({top});
  const std::string said = GetCapturedStderr();
  ASSERT_EQ(images.size(), kWalked);
  EXPECT_EQ(lines_in(said), static_cast<std::size_t>(kLevels - 5)) << said;  // one line per folder passed over
  std::map<std::string, int> per_folder;
  for (const auto& p : images) ++per_folder[stdfs::canonical(p).string()];
  EXPECT_EQ(per_folder.size(), static_cast<std::size_t>(kLevels));
  for (const auto& [image, times] : per_folder) EXPECT_LE(times, 16) << image;

  CaptureStderr();
  auto scan = scan_folders_recursive(top);
  GetCapturedStderr();
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->size(), kWalked);
  for (const auto& f : *scan) {
    EXPECT_EQ(f.image_count, 1u);
    EXPECT_EQ(f.path, f.relative_path == "." ? top : top + "/" + f.relative_path);
  }
  EXPECT_EQ((*scan)[0].relative_path, ".");

  // Every given path is a walk of its own.
  CaptureStderr();
  EXPECT_EQ(expand_paths({top, top}).size(), 2 * kWalked);
  GetCapturedStderr();
}

TEST(FolderWalks, HandleATreeThousandsOfLevelsDeep) {
  TempFolder t;
  // 3000 levels: the lower ones lie beyond the longest path the system accepts and are passed over as
  // folders that cannot be examined; the walks end normally and find the image at level 1000.
  constexpr int kImageLevel = 1000;
  support::make_deep_chain(t.path(), "d", 3000, [](int fd, int level) {
    if (level == kImageLevel || level == 2500) ::close(::openat(fd, "i.png", O_WRONLY | O_CREAT, 0644));
  });
  std::string rel = "d";
  for (int i = 1; i < kImageLevel; ++i) rel += "/d";

  EXPECT_EQ(expand_paths({t.path()}), std::vector<std::string>{t / rel + "/i.png"});
  auto scan = scan_folders_recursive(t.path());
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->size(), 1u);
  EXPECT_EQ((*scan)[0].relative_path, rel);
  EXPECT_EQ((*scan)[0].path, t / rel);
}

TEST(ScanFolders, SortsByBytesOfTheRelativePath) {
  TempFolder t;
  for (const char* dir : {"sub/deeper", "sub2", "Upper", "-dash", "lower", "."}) {
    support::write_text(t / (std::string(dir) + "/i.png"), "x");
  }
  auto scan = scan_folders_recursive(t.path());
  ASSERT_TRUE(scan.ok());
  std::vector<std::string> rel, names;
  for (const auto& f : *scan) {
    rel.push_back(f.relative_path);
    names.push_back(f.name);
  }
  // "/" (0x2F) sorts below the digits, so sub/deeper comes before sub2.
  EXPECT_EQ(rel, (std::vector<std::string>{"-dash", ".", "Upper", "lower", "sub/deeper", "sub2"}));
  EXPECT_EQ(names[1], stdfs::path(t.path()).filename().string());
  EXPECT_EQ(names[4], "deeper");
  EXPECT_EQ(tessary::commands::to_json((*scan)[4]).dump(),
            "{\"path\":\"" + t.path() +
                "/sub/deeper\",\"relativePath\":\"sub/deeper\",\"name\":\"deeper\","
                "\"imageCount\":1}");
}

TEST(ScanFolders, CountsOnlyImagesWithinTheSizeLimit) {
  TempFolder t;
  support::make_sized_file(t / "exact.png", MAX_IMAGE_FILE_BYTES);
  support::make_sized_file(t / "over.png", MAX_IMAGE_FILE_BYTES + 1);
  support::write_text(t / "notes.txt", "x");
  support::make_sized_file(t / "big/huge.jpg", MAX_IMAGE_FILE_BYTES + 1);
  support::write_text(t / "big/text.txt", "x");
  support::write_text(t / "big/below/one.jpg", "x");
  support::write_text(t / "big/below/two.JPG", "x");
  support::write_text(t / "noimg/x.txt", "x");

  auto scan = scan_folders_recursive(t.path() + "/");
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->size(), 2u);
  EXPECT_EQ((*scan)[0].relative_path, ".");
  EXPECT_EQ((*scan)[0].path, t.path() + "/");  // the parent keeps its trailing separator
  EXPECT_EQ((*scan)[0].image_count, 1u);
  EXPECT_EQ((*scan)[1].relative_path, "big/below");
  EXPECT_EQ((*scan)[1].path, t.path() + "/big/below");  // and the sub-folders do not double it
  EXPECT_EQ((*scan)[1].image_count, 2u);
}

TEST(ScanFolders, ParentWithoutImagesOfItsOwnHasNoDotEntry) {
  TempFolder t;
  support::write_text(t / "a/x.png", "x");
  auto scan = scan_folders_recursive(t.path());
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->size(), 1u);
  EXPECT_EQ((*scan)[0].relative_path, "a");
}

TEST(ScanFolders, InvalidParentAndLinkedParent) {
  TempFolder t;
  support::write_text(t / "file.png", "x");
  support::write_text(t / "real/x.png", "x");
  stdfs::create_directory_symlink(t / "real", t / "link");
  for (std::string bad : {t / "file.png", t / "missing", std::string()}) {
    auto r = scan_folders_recursive(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "無効なフォルダです");
  }
  auto linked = scan_folders_recursive(t / "link");
  ASSERT_TRUE(linked.ok());
  ASSERT_EQ(linked->size(), 1u);
  EXPECT_EQ((*linked)[0].path, t / "link");
  EXPECT_EQ((*linked)[0].name, "link");
}

TEST(ScanFolders, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempFolder t;
  support::write_text(t / "bad\xff/x.png", "x");
  auto scan = scan_folders_recursive(t.path());
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->size(), 1u);
  EXPECT_EQ((*scan)[0].name, "bad\xEF\xBF\xBD");
  EXPECT_EQ((*scan)[0].relative_path, "bad\xEF\xBF\xBD");
  EXPECT_NO_THROW(to_json((*scan)[0]).dump());
}

TEST(IsDirectory, FollowsLinks) {
  TempFolder t;
  support::make_dirs(t / "dir");
  support::write_text(t / "file", "x");
  stdfs::create_directory_symlink(t / "dir", t / "dirlink");
  stdfs::create_symlink(t / "gone", t / "broken");
  EXPECT_TRUE(is_directory(t / "dir"));
  EXPECT_TRUE(is_directory(t / "dirlink"));
  EXPECT_FALSE(is_directory(t / "broken"));
  EXPECT_FALSE(is_directory(t / "file"));
  EXPECT_FALSE(is_directory(t / "missing"));
  EXPECT_FALSE(is_directory(""));
}

namespace {

// Puts a stand-in "xdg-open" first in PATH for the life of the object; it records its arguments.
class FakeOpener {
 public:
  explicit FakeOpener(const TempFolder& t) : log_(t / "args.log"), done_(t / "done") {
    support::make_dirs(t / "bin");
    std::string script = t / "bin/xdg-open";
    support::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + log_ + "'\ntouch '" + done_ + "'\n");
    ::chmod(script.c_str(), 0755);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    ::setenv("PATH", (t / "bin:" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", old_path_.c_str(), 1); }

  // The recorded lines once the stand-in has run (bounded wait).
  std::vector<std::string> lines() const {
    for (int i = 0; i < 300 && !stdfs::exists(done_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::string log_, done_, old_path_;
};

}  // namespace

TEST(OpenFolder, PassesThePathAsTheOnlyArgumentWithoutAShell) {
  TempFolder t;
  FakeOpener opener(t);
  const std::string tricky = t / "it's a $(touch pwned) folder; *";
  ASSERT_TRUE(open_folder(tricky).ok());
  EXPECT_EQ(opener.lines(), (std::vector<std::string>{"1", tricky}));
  EXPECT_FALSE(stdfs::exists("pwned"));
}

TEST(OpenFolder, APathThatLooksLikeAnOptionIsNotReadAsOne) {
  TempFolder t;
  FakeOpener opener(t);
  ASSERT_TRUE(open_folder("--help").ok());
  EXPECT_EQ(opener.lines(), (std::vector<std::string>{"1", "./--help"}));
}

TEST(OpenFolder, MissingFolderIsNoError) {
  TempFolder t;
  FakeOpener opener(t);
  EXPECT_TRUE(open_folder(t / "does-not-exist").ok());
  EXPECT_EQ(opener.lines().size(), 2u);
}
