#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/full_disk.h"
#include "support/plain_user.h"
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

// Both ways of writing a file: the replacement of the settings and the write of a file the user names.
struct Writer {
  const char* name;
  Status<std::string> (*write)(const std::filesystem::path&, std::string_view);
};
const Writer kWriters[] = {
    {"write_file_atomically",
     [](const std::filesystem::path& p, std::string_view b) { return write_file_atomically(p, b); }},
    {"write_regular_file", write_regular_file},
};

std::string link_name(int i) {
  std::string name(1, 'l');
  name.append(std::to_string(i));
  return name;
}

// A chain of links is followed exactly as far as the system follows one: 40 links, to a file or to a name
// where the file is to be made. A longer chain is refused with the system's text, and neither a link nor
// the file at its end changes; a link is never renamed over.
TEST(WriteFileAtomically, FollowsAChainOfLinksAsFarAsTheSystemDoes) {
  for (const Writer& writer : kWriters) {
    for (const int links : {39, 40, 41}) {
      for (const bool exists : {false, true}) {
        SCOPED_TRACE(std::string(writer.name) + ", " + std::to_string(links) + " links to " +
                     (exists ? "a file" : "nothing"));
        testing::TempFolder t;
        if (exists) testing::write_text(t / "end", "old");
        std::string previous = "end";
        for (int i = links; i >= 1; --i) {
          stdfs::create_symlink(previous, t / link_name(i));
          previous = link_name(i);
        }
        auto written = writer.write(t / "l1", "new");
        if (links <= 40) {
          EXPECT_TRUE(written.ok()) << written.error();
          EXPECT_EQ(testing::read_text(t / "end"), "new");
        } else {
          EXPECT_EQ(written.ok() ? "written" : written.error(), describe_os_error(ELOOP));
          EXPECT_EQ(stdfs::exists(stdfs::symlink_status(t / "end")), exists);
          if (exists) {
            EXPECT_EQ(testing::read_text(t / "end"), "old");
          }
        }
        for (int i = 1; i <= links; ++i) EXPECT_TRUE(stdfs::is_symlink(t / link_name(i))) << i;
        EXPECT_EQ(entries_in(t.path()), std::size_t(links) + (exists || links <= 40 ? 1 : 0));
      }
    }
  }
}

// A file whose name is as long as the system allows can be replaced again and again: the new file beside
// it gets a shortened name.
TEST(WriteFileAtomically, AFileWithTheLongestNameCanBeReplaced) {
  std::string japanese;
  for (int i = 0; i < 82; ++i) japanese += "色";
  const std::string names[] = {std::string(247, 'a'), std::string(248, 'b'), std::string(255, 'c'),
                               japanese + ".pal",  // 250 bytes
                               "xx" + japanese};   // 248 bytes: the cut falls inside a character
  for (const Writer& writer : kWriters) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(writer.name) + ", " + std::to_string(name.size()) + " bytes");
      testing::TempFolder t;
      for (const char* content : {"first", "second", "third"}) {
        auto written = writer.write(t / name, content);
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(testing::read_text(t / name), content);
      }
      EXPECT_EQ(entries_in(t.path()), 1u);
    }
  }
}

// A file replaced by a new one keeps its group and permissions: here a file of a group that the user is
// a member of but that is not the user's own. Where the new file cannot have the group (the user is no
// member), the write of a named file writes it in place instead, and the settings save replaces it all
// the same.
TEST(WriteRegularFile, AReplacedFileKeepsItsGroup) {
  testing::TempFolder t;
  const std::string team = t / "team.pal", other = t / "other.pal";
  testing::write_text(team, "old");
  testing::write_text(other, "old");
  const auto group_of = [&](const std::string& p) {
    return p == team ? testing::kTeamGroup : p == other ? testing::kOtherGroup : testing::kPlainGroup;
  };
  const auto run = testing::as_team_member(t.path(), group_of, [&]() -> std::string {
    struct Row {
      std::string path;
      const Writer& writer;
      gid_t group;      // the group after the write
      bool same_inode;  // written in place
    } rows[] = {
        {team, kWriters[1], testing::kTeamGroup, false},
        {team, kWriters[0], testing::kTeamGroup, false},
        {other, kWriters[1], testing::kOtherGroup, true},
        {other, kWriters[0], testing::kPlainGroup, false},
    };
    std::string failures;
    for (const Row& row : rows) {
      const std::string what = std::string(row.writer.name) + " over " + row.path + ": ";
      if (::chmod(row.path.c_str(), 0664) != 0) return "chmod failed";
      struct stat before {};
      ::stat(row.path.c_str(), &before);
      auto written = row.writer.write(row.path, "new");
      struct stat after {};
      ::stat(row.path.c_str(), &after);
      if (!written.ok()) failures += what + written.error() + "\n";
      if (testing::read_text(row.path) != "new") failures += what + "content " + testing::read_text(row.path) + "\n";
      if (after.st_gid != row.group) failures += what + "group " + std::to_string(after.st_gid) + "\n";
      if ((after.st_mode & 07777) != 0664) failures += what + "mode " + std::to_string(after.st_mode & 07777) + "\n";
      if ((after.st_ino == before.st_ino) != row.same_inode) failures += what + "replaced or not, wrongly\n";
      // Each file's rows run in an order in which only the last one changes its group.
      testing::write_text(row.path, "old");
    }
    if (entries_in(t.path()) != 2) failures += "a temporary file was left\n";
    return failures;
  });
  if (!run.ran) GTEST_SKIP() << "needs root, to act as a user who is a member of a further group";
  EXPECT_EQ(run.failure, "");
}

TEST(KeepBeside, AKeptNameFitsBesideTheLongestName) {
  testing::TempFolder t;
  std::string name;
  for (int i = 0; i < 82; ++i) name += "色";
  name += ".pal";  // 250 bytes
  testing::write_text(t / name, "mine");
  for (const std::string expected : {"1", "2"}) {
    auto kept = keep_beside(t / name, ".invalid-");
    ASSERT_TRUE(kept.ok()) << kept.error();
    const std::string leaf = kept->filename().string();
    const std::string suffix = ".invalid-" + expected;
    EXPECT_LE(leaf.size(), 255u);
    ASSERT_TRUE(leaf.ends_with(suffix)) << leaf;
    const std::string start(leaf, 0, leaf.size() - suffix.size());
    EXPECT_TRUE(name.starts_with(start)) << leaf;  // a start of the name, in whole characters
    EXPECT_TRUE(is_valid_utf8(leaf)) << leaf;
    EXPECT_EQ(testing::read_text(*kept), "mine");
  }
}

// A file that cannot be given a second name (here another user's, where hard links are protected) is
// kept as a copy, which nobody may read who could not read the file.
TEST(KeepBeside, ACopyIsNoMoreReadableThanTheFile) {
  testing::TempFolder t;
  const std::string file = t / "settings.json";
  testing::write_text(file, "theirs");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to keep another user's file without the rights to link it";
  ASSERT_EQ(::chown(file.c_str(), testing::kPlainUser, testing::kPlainGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  struct stat original {};
  ASSERT_EQ(::stat(file.c_str(), &original), 0);
  const testing::ChildRun run = testing::run_checks_in_child(
      [] {
        ::umask(022);
        // Root's ids, but neither the right to write or link any file nor that to act as any file's owner:
        // the file can be read, not given a second name.
        return testing::drop_capabilities({CAP_DAC_OVERRIDE, CAP_FOWNER});
      },
      [&]() -> std::string {
        auto kept = keep_beside(file, ".invalid-");
        if (!kept.ok()) return "not kept: " + kept.error();
        struct stat copy {};
        if (::stat(kept->c_str(), &copy) != 0) return "no copy";
        if (copy.st_ino == original.st_ino) return "linked";
        if (testing::read_text(*kept) != "theirs") return "content " + testing::read_text(*kept);
        if ((copy.st_mode & 07777) != 0600) return "mode " + std::to_string(copy.st_mode & 07777);
        return "";
      });
  if (!run.prepared) GTEST_SKIP() << "cannot give up root's rights here";
  if (run.failure == "linked") GTEST_SKIP() << "hard links to other users' files are not protected here";
  EXPECT_EQ(run.failure, "");
}

}  // namespace
}  // namespace tessary::platform
