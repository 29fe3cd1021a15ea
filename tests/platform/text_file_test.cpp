#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/full_disk.h"
#include "support/special_files.h"
#include "support/temp_folder.h"

namespace tessary::platform {
namespace {

namespace stdfs = std::filesystem;

std::size_t entries_in(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(folder)) ++n;
  return n;
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// Sets the umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(ReadFileText, GivesTheTextOrTheReasonItCannot) {
  testing::TempFolder t;
  testing::write_text(t / "text", "日本語\n");
  testing::write_text(t / "binary", "ok\xFF");
  EXPECT_EQ(read_file_text(t / "text").value(), "日本語\n");
  EXPECT_EQ(read_file_text(t / "text", 10).value(), "日本語\n");
  EXPECT_EQ(read_file_text(t / "text", 9).error(), describe_os_error(EFBIG));
  EXPECT_EQ(read_file_text(t / "binary").error(), INVALID_UTF8_DESCRIPTION);
  EXPECT_EQ(read_file_text(t.path()).error(), describe_os_error(EISDIR));
  EXPECT_EQ(read_file_text(t / "missing").error(), describe_os_error(ENOENT));
}

TEST(WriteFileAtomically, ReplacesWholeKeepsPermissionsAndFollowsALink) {
  testing::TempFolder t;
  const Umask umask(022);
  ASSERT_TRUE(write_file_atomically(t / "new", "one").ok());
  EXPECT_EQ(testing::read_text(t / "new"), "one");
  EXPECT_EQ(mode_of(t / "new"), 0600u);  // ReplaceModes' default for a new file
  ASSERT_TRUE(write_file_atomically(t / "wide", "w", {.new_file = 0666}).ok());
  EXPECT_EQ(mode_of(t / "wide"), 0644u);  // less the umask

  ASSERT_EQ(::chmod((t / "new").c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomically(t / "new", "two").ok());
  EXPECT_EQ(testing::read_text(t / "new"), "two");
  EXPECT_EQ(mode_of(t / "new"), 0640u);
  ASSERT_EQ(::chmod((t / "new").c_str(), 0444), 0);
  ASSERT_TRUE(write_file_atomically(t / "new", "three", {.always = 0200}).ok());
  EXPECT_EQ(mode_of(t / "new"), 0644u);  // kept, with what must always be there added

  // The file a link names is replaced; the link stays.
  testing::make_dirs(t / "real");
  testing::write_text(t / "real/file", "old");
  stdfs::create_symlink(t / "real/file", t / "link");
  ASSERT_TRUE(write_file_atomically(t / "link", "via link").ok());
  EXPECT_TRUE(stdfs::is_symlink(t / "link"));
  EXPECT_EQ(testing::read_text(t / "real/file"), "via link");
  EXPECT_EQ(entries_in(t / "real"), 1u);
  EXPECT_EQ(entries_in(t.path()), 4u);  // new, wide, real, link: no temporary file is left
}

TEST(WriteFileAtomically, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
  testing::TempFolder t;
  testing::write_text(t / "kept", "the old record");
  Status<std::string> full = Ok;
  {
    testing::FileSizeLimit full_disk(8);
    full = write_file_atomically(t / "kept", "a much longer new record");
  }
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), describe_os_error(EFBIG));
  EXPECT_EQ(testing::read_text(t / "kept"), "the old record");

  testing::make_dirs(t / "folder");
  EXPECT_EQ(write_file_atomically(t / "folder", "x").error(), describe_os_error(EISDIR));
  EXPECT_TRUE(stdfs::is_directory(t / "folder"));
  EXPECT_EQ(write_file_atomically(t / "absent/x", "x").error(), describe_os_error(ENOENT));
  // A NUL byte would cut the path short and name "kept".
  EXPECT_EQ(write_file_atomically(t / "kept" + std::string("\0/x", 3), "x").error(), describe_os_error(EINVAL));
  EXPECT_EQ(testing::read_text(t / "kept"), "the old record");
  // A loop of links leads to no file, and the link is no file to rename over.
  stdfs::create_symlink("loop", t / "loop");
  EXPECT_EQ(write_file_atomically(t / "loop", "x").error(), describe_os_error(ELOOP));
  EXPECT_TRUE(stdfs::is_symlink(t / "loop"));
  EXPECT_EQ(entries_in(t.path()), 3u);
}

TEST(WriteRegularFile, WritesOnlyARegularFileOrANewOne) {
  testing::TempFolder t;
  const Umask umask(022);
  ASSERT_TRUE(write_regular_file(t / "new", "fresh").ok());
  EXPECT_EQ(testing::read_text(t / "new"), "fresh");
  EXPECT_EQ(mode_of(t / "new"), 0644u);
  ASSERT_EQ(::chmod((t / "new").c_str(), 0600), 0);
  ASSERT_TRUE(write_regular_file(t / "new", "replaced").ok());
  EXPECT_EQ(testing::read_text(t / "new"), "replaced");
  EXPECT_EQ(mode_of(t / "new"), 0600u);

  const std::string pipe = t / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write_regular_file(pipe, "x").error(), describe_os_error(EINVAL));
  char got[16];
  EXPECT_EQ(::read(reader, got, sizeof got), 0);  // nothing was written
  ::close(reader);
  if (testing::make_null_device(t / "null")) {
    EXPECT_EQ(write_regular_file(t / "null", "x").error(), describe_os_error(EINVAL));
    EXPECT_TRUE(stdfs::is_character_file(t / "null"));
    ASSERT_EQ(::unlink((t / "null").c_str()), 0);
  }
  EXPECT_EQ(write_regular_file(t.path(), "x").error(), describe_os_error(EISDIR));
  EXPECT_EQ(write_regular_file(t / "absent/x", "x").error(), describe_os_error(ENOENT));
  EXPECT_EQ(write_regular_file(t / "new" + std::string("\0/x", 3), "x").error(), describe_os_error(EINVAL));
  EXPECT_EQ(testing::read_text(t / "new"), "replaced");
  EXPECT_EQ(entries_in(t.path()), 2u);  // new, pipe: no temporary file is left
}

TEST(WriteRegularFile, ANewFileThatCannotBeWrittenWholeIsRemoved) {
  testing::TempFolder t;
  Status<std::string> full = Ok;
  {
    testing::FileSizeLimit full_disk(8);
    full = write_regular_file(t / "new", "more than eight bytes");
  }
  EXPECT_EQ(full.error(), describe_os_error(EFBIG));
  EXPECT_EQ(entries_in(t.path()), 0u);
}

TEST(KeepBeside, TakesTheFirstFreeNumberAndReplacesNothing) {
  testing::TempFolder t;
  testing::write_text(t / "settings.json", "mine");
  testing::write_text(t / "settings.json.bak-2", "an older backup");
  auto first = keep_beside(t / "settings.json", ".bak-");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->string(), t / "settings.json.bak-1");
  auto next = keep_beside(t / "settings.json", ".bak-");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->string(), t / "settings.json.bak-3");
  EXPECT_EQ(testing::read_text(t / "settings.json.bak-1"), "mine");
  EXPECT_EQ(testing::read_text(t / "settings.json.bak-2"), "an older backup");
  EXPECT_EQ(testing::read_text(t / "settings.json.bak-3"), "mine");
  EXPECT_EQ(keep_beside(t / "missing", ".bak-").error(), describe_os_error(ENOENT));

  // Nothing but a regular file is kept: not a pipe, a folder or a link.
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
  testing::make_dirs(t / "folder");
  stdfs::create_symlink(t / "settings.json", t / "link");
  EXPECT_EQ(keep_beside(t / "pipe", ".bak-").error(), describe_os_error(EINVAL));
  EXPECT_EQ(keep_beside(t / "folder", ".bak-").error(), describe_os_error(EISDIR));
  EXPECT_EQ(keep_beside(t / "link", ".bak-").error(), describe_os_error(EINVAL));
  EXPECT_EQ(entries_in(t.path()), 7u);  // settings.json, its three copies, pipe, folder, link
}

}  // namespace
}  // namespace tessary::platform
