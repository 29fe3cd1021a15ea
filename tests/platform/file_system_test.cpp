// The path splitting and joining that names, relative folders and output paths are built from, and
// the file opens, reads and writes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

namespace fs = tessary::platform::fs;

// A trailing slash or "." is ignored. ".." and the root have no name. A name that starts with a
// dot is all stem, and a trailing dot gives an empty extension, which differs from none.
TEST(PathHelpers, FileNameStemAndExtension) {
  struct Case {
    const char* path;
    const char* name;  // nullptr: none
    const char* stem;
    const char* ext;
  } cases[] = {
      {"/a/b/photo.jpg", "photo.jpg", "photo", "jpg"},
      {"dir/arch.tar.gz", "arch.tar.gz", "arch.tar", "gz"},
      {"dir/.png", ".png", ".png", nullptr},
      {"dir/trailing.", "trailing.", "trailing", ""},
      {"dir/sub/", "sub", "sub", nullptr},
      {"dir/sub/.", "sub", "sub", nullptr},
      {"dir/..", nullptr, nullptr, nullptr},
      {"/", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"plain", "plain", "plain", nullptr},
  };
  auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string("<none>"); };
  auto want = [](const char* v) { return v ? std::string(v) : std::string("<none>"); };
  for (const auto& c : cases) {
    EXPECT_EQ(text(fs::file_name(c.path)), want(c.name)) << c.path;
    EXPECT_EQ(text(fs::file_stem(c.path)), want(c.stem)) << c.path;
    EXPECT_EQ(text(fs::file_extension(c.path)), want(c.ext)) << c.path;
  }
}

TEST(PathHelpers, JoinAndStripPrefix) {
  // A trailing slash on the base is not doubled, an empty leaf gives the base, and an absolute
  // leaf replaces the base.
  EXPECT_EQ(fs::join_path("/out", "a.png"), "/out/a.png");
  EXPECT_EQ(fs::join_path("/out/", "a.png"), "/out/a.png");
  EXPECT_EQ(fs::join_path("/out", ""), "/out");
  EXPECT_EQ(fs::join_path("/out", "/abs"), "/abs");

  struct Case {
    const char* path;
    const char* prefix;
    const char* rest;  // nullptr: not below
  } cases[] = {
      {"/p", "/p", ""},        {"/p/a/b", "/p", "a/b"}, {"/p//a/./b/", "/p/", "a/b"}, {"/pa/b", "/p", nullptr},
      {"/q/a", "/p", nullptr}, {"/p/a", "/", "p/a"},    {"rel/a", "rel", "a"},
  };
  // Paths are compared by whole components after repeated slashes and "." are removed, so "/pa/b"
  // is not below "/p". Equal paths give an empty rest.
  for (const auto& c : cases) {
    auto rest = fs::strip_path_prefix(c.path, c.prefix);
    if (c.rest) {
      ASSERT_TRUE(rest.has_value()) << c.path;
      EXPECT_EQ(*rest, c.rest) << c.path;
    } else {
      EXPECT_FALSE(rest.has_value()) << c.path;
    }
  }
}

// Each call receives a string with an embedded NUL and must refuse it instead of acting on the
// part before it. start_process gives the text for EINVAL.
TEST(PathHelpers, ATextWithANulByteNamesNoFile) {
  // Read up to the NUL byte, each of these texts would name an existing folder or file of the test.
  support::TempFolder t;
  support::write_text(t / "file.png", "x");
  const std::string nul(1, '\0');
  const std::string folder = t.path() + nul + "/elsewhere";
  const std::string file = t / "file.png" + nul + ".txt";

  EXPECT_FALSE(fs::query_path_info(folder).ok());
  EXPECT_FALSE(fs::is_folder(folder));
  EXPECT_FALSE(fs::list_folder(folder).ok());
  EXPECT_FALSE(fs::read_whole_file(file).ok());
  EXPECT_FALSE(fs::write_whole_file(file, std::vector<std::uint8_t>{1}).ok());
  EXPECT_FALSE(fs::write_new_file(folder + "/new.png", std::vector<std::uint8_t>{1}).ok());
  EXPECT_FALSE(fs::ensure_folder(folder).ok());
  auto started = tessary::platform::start_process("true", {folder});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Invalid argument");

  // The refused write must not have touched the file the truncated path would name.
  EXPECT_EQ(support::read_bytes(t / "file.png"), (std::vector<std::uint8_t>{'x'}));  // not overwritten
  EXPECT_FALSE(std::filesystem::exists(t / "new.png"));
}

TEST(PathHelpers, WholeFileReadsStopAtTheirLimit) {
  support::TempFolder t;
  support::write_text(t / "ten", "0123456789");
  // The limit is inclusive: a 10-byte file reads with a limit of 10 and is refused with 9.
  EXPECT_EQ(fs::read_whole_file(t / "ten", 10)->size(), 10u);
  EXPECT_EQ(fs::read_whole_file(t / "ten", 9).error(), "File too large");
  // A file that reports no size but has more to read (as one that grows while it is read would).
  ASSERT_EQ(std::filesystem::file_size("/proc/self/maps"), 0u);
  // /proc files report size 0. The limit must therefore be enforced while reading, not only from
  // the size the system reports.
  EXPECT_EQ(fs::read_whole_file("/proc/self/maps", 16).error(), "File too large");
}

// Only regular files are opened, following links to them. A FIFO or a link to a device gets
// EINVAL, a folder EISDIR, and a file over the limit EFBIG.
TEST(OpenRegularFile, RefusesAtOnceWhatIsNoRegularFileOrIsOverTheLimit) {
  support::TempFolder t;
  support::write_text(t / "ten", "0123456789");
  std::filesystem::create_symlink(t / "ten", t / "link");
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);  // opening it for reading would wait for a writer
  std::filesystem::create_symlink("/dev/zero", t / "device");

  struct Case {
    std::string path;
    std::uint64_t max_bytes;
    const char* error;  // nullptr: opened
  } cases[] = {
      {t / "ten", 10, nullptr},
      {t / "link", 10, nullptr},
      {t / "ten", 9, "File too large"},
      {t.path(), 10, "Is a directory"},
      {t / "pipe", 10, "Invalid argument"},
      {t / "device", 10, "Invalid argument"},
      {t / "missing", 10, "No such file or directory"},
      {"", 10, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto fd = fs::open_regular_file(c.path, c.max_bytes);
    if (c.error) {
      ASSERT_FALSE(fd.ok()) << c.path;
      EXPECT_EQ(fd.error(), c.error) << c.path;
    } else {
      ASSERT_TRUE(fd.ok()) << c.path << ": " << fd.error();
      char first = 0;
      EXPECT_EQ(::read(*fd, &first, 1), 1) << c.path;  // a blocking descriptor at the file's start
      EXPECT_EQ(first, '0');
      ::close(*fd);
    }
  }
}

// An existing file is truncated before writing. A FIFO with no reader gives the text for ENXIO,
// which is what a non-blocking open for writing returns in that case.
TEST(WholeFileWrites, ReplaceCreateOrRefuseWithoutWaiting) {
  support::TempFolder t;
  const std::vector<std::uint8_t> two{'a', 'b'};
  support::write_text(t / "old", "older and longer");
  ASSERT_TRUE(fs::write_whole_file(t / "old", two).ok());
  EXPECT_EQ(support::read_text(t / "old"), "ab");  // truncated
  // A pipe that nobody reads is refused at once rather than waited on.
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(fs::write_whole_file(t / "pipe", two).error(), "No such device or address");
  EXPECT_EQ(fs::write_whole_file(t / "no-folder/x", two).error(), "No such file or directory");

  // write_new_file never replaces anything, not even a dangling link, and never follows one.
  ASSERT_EQ(fs::write_new_file(t / "new", two).value(), true);
  EXPECT_EQ(support::read_text(t / "new"), "ab");
  EXPECT_EQ(fs::write_new_file(t / "new", {}).value(), false);
  EXPECT_EQ(support::read_text(t / "new"), "ab");
  std::filesystem::create_symlink(t / "target", t / "dangling");
  // A dangling link counts as taken and is not followed, so its target is never created.
  EXPECT_EQ(fs::write_new_file(t / "dangling", two).value(), false);
  EXPECT_FALSE(std::filesystem::exists(t / "target"));
}

TEST(WholeFileWrites, ANewFileThatCannotBeWrittenWholeIsRemoved) {
  support::TempFolder t;
  const std::vector<std::uint8_t> big(4096, 'x');
  // Initialised so that it can be assigned inside the block, after which the limit is lifted
  // before the assertions run.
  tessary::Result<bool, std::string> written = false;
  {
    support::FileSizeLimit full_disk(100);
    // 4096 bytes cannot fit under the 100-byte limit, so the write fails partway and the partial
    // file must be deleted.
    written = fs::write_new_file(t / "part", big);
  }
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_FALSE(std::filesystem::exists(t / "part"));
}

// Missing parents are made, an existing folder is no error, and a trailing slash is accepted. A
// file anywhere on the path gives EEXIST, and an empty path gives ENOENT.
TEST(EnsureFolder, MakesEveryMissingParentAndRefusesAFileInTheWay) {
  support::TempFolder t;
  ASSERT_TRUE(fs::ensure_folder(t / "a/b/c").ok());
  EXPECT_TRUE(fs::is_folder(t / "a/b/c"));
  EXPECT_TRUE(fs::ensure_folder(t / "a/b/c").ok());  // already there
  EXPECT_TRUE(fs::ensure_folder(t / "a/b/c/").ok());
  support::write_text(t / "file", "x");
  EXPECT_EQ(fs::ensure_folder(t / "file").error(), "File exists");
  EXPECT_EQ(fs::ensure_folder(t / "file/sub").error(), "File exists");
  EXPECT_EQ(fs::ensure_folder("").error(), "No such file or directory");
}
