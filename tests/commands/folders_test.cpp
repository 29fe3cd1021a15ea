#include "commands/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using support::TempFolder;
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
  // Within "dir" the order is the file system's; both of its images sit between first and last.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], t / "first.jpg");
  std::vector<std::string> middle(got.begin() + 1, got.begin() + 3);
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, (std::vector<std::string>{t / "dir/only.png", t / "dir/sub/deep.jpeg"}));
  EXPECT_EQ(got[3], t / "last.PNG");
  EXPECT_EQ(got[4], t / "dir/only.png");  // named again after its folder: listed twice

  EXPECT_TRUE(expand_paths({t / "missing", t / "plain.txt", t / "empty"}).empty());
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

// Each level holds an image and two links to the next level: 2^11 ways down to the last of 12 real
// folders. Every walk lists each real folder once.
TEST(FolderWalks, AFolderReachedTwiceIsWalkedOnce) {
  TempFolder t;
  constexpr int kLevels = 12;
  for (int level = 0; level < kLevels; ++level) {
    const std::string dir = t / ("real/L" + std::to_string(level));
    support::write_text(dir + "/i.png", "x");
    if (level + 1 < kLevels) {
      for (const char* link : {"a", "b"})
        stdfs::create_directory_symlink("../L" + std::to_string(level + 1), dir + "/" + link);
    }
  }
  const std::string top = t / "real/L0";

  auto images = expand_paths({top});
  ASSERT_EQ(images.size(), static_cast<std::size_t>(kLevels));
  std::set<std::string> real;
  for (const auto& p : images) real.insert(stdfs::canonical(p).string());
  EXPECT_EQ(real.size(), static_cast<std::size_t>(kLevels));

  auto scan = scan_folders_recursive(top);
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->size(), static_cast<std::size_t>(kLevels));
  std::set<std::string> folders;
  for (const auto& f : *scan) {
    folders.insert(stdfs::canonical(f.path).string());
    EXPECT_EQ(f.image_count, 1u);
    EXPECT_EQ(f.path, f.relative_path == "." ? top : top + "/" + f.relative_path);
  }
  EXPECT_EQ(folders.size(), static_cast<std::size_t>(kLevels));
  EXPECT_EQ((*scan)[0].relative_path, ".");

  // Given twice, a folder is still expanded twice, as every given path is expanded on its own.
  EXPECT_EQ(expand_paths({top, top}).size(), 2u * kLevels);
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
