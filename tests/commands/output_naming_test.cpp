/*
 * Tests the output-naming helpers: placeholder expansion, stem extraction, picking the first free
 * name by counting up, and writing bytes under a free output name. The write tests check that a
 * dangling link, a killed writer or a name that is too long never leaves a partly written file
 * under a name that ends in ".png". Two of them fork a child: one installs an output write hook
 * that reports through a pipe and then blocks, so the parent can kill it partway through the
 * write. OutputNameCounters carries the last counter used for each folder and stem across the
 * calls of one job.
 */
#include "commands/output_naming.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using support::TempFolder;

namespace {
// Builds the NameValues that render_output_name reads, so each table row can give its stem, colour
// count, scale factor and grid size in one call.
NameValues nv(std::string stem, std::uint32_t colors, std::uint32_t scale, std::uint32_t grid) {
  NameValues v;
  v.stem = std::move(stem);
  v.color_count = colors;
  v.scale_factor = scale;
  v.grid_size = grid;
  return v;
}
}  // namespace

TEST(RenderOutputName, ReplacesPlaceholdersInOrder) {
  struct Case {
    std::string tmpl;
    NameValues values;
    std::string expected;
  };
  // Worked case three: the template gives "3" and then the stem "{scale}", and that stem is
  // expanded afterwards to "0x", so the result is "30x". Scale is written with an "x" and grid
  // with "px". Placeholders with the wrong case, unknown names and unclosed braces are left as
  // they are.
  const std::vector<Case> cases = {
      {"{original}_{colors}", nv("photo", 16, 4, 8), "photo_16"},
      {"{original}", nv("x{colors}", 16, 4, 8), "x16"},  // the stem goes in first, then "{colors}" in it
      {"{colors}{original}", nv("{scale}", 3, 0, 8), "30x"},
      {"{scale}_{grid}_{grid}", nv("s", 1, 0, 1), "0x_1px_1px"},
      {"{Original}{other}{colors", nv("s", 1, 2, 3), "{Original}{other}{colors"},
      {"", nv("s", 1, 2, 3), ""},
      {"fixed", nv("s", 1, 2, 3), "fixed"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_output_name(c.tmpl, c.values), c.expected) << c.tmpl;
}

// Only the last extension is dropped. A leading dot does not start an extension. A name of ".."
// and a name with a byte that is not valid UTF-8 both fall back to "output".
TEST(StemForOutput, LastExtensionRemoved) {
  EXPECT_EQ(stem_for_output("/a/photo.jpg"), "photo");
  EXPECT_EQ(stem_for_output("/a/arch.tar.gz"), "arch.tar");
  EXPECT_EQ(stem_for_output("/a/.hidden"), ".hidden");
  EXPECT_EQ(stem_for_output("/a/noext"), "noext");
  EXPECT_EQ(stem_for_output("/a/.."), "output");
  EXPECT_EQ(stem_for_output("/a/bad\xff.png"), "output");
}

// Each taken name moves the counter up by one: "photo_16.png", then "photo_16(1).png", then
// "photo_16(2).png". An empty stem gives ".png" and then "(1).png".
TEST(UniqueOutputPath, CountsUpWhileTheNameIsTaken) {
  TempFolder t;
  EXPECT_EQ(unique_output_path(t.path(), "photo_16"), t / "photo_16.png");
  support::make_dirs(t / "photo_16.png");  // a folder takes the name as well as a file
  EXPECT_EQ(unique_output_path(t.path(), "photo_16"), t / "photo_16(1).png");
  support::write_text(t / "photo_16(1).png", "x");
  EXPECT_EQ(unique_output_path(t.path(), "photo_16"), t / "photo_16(2).png");
  EXPECT_EQ(unique_output_path(t.path(), ""), t / ".png");
  support::write_text(t / ".png", "x");
  EXPECT_EQ(unique_output_path(t.path(), ""), t / "(1).png");
}

// The link's target must still not exist afterwards, which shows that the bytes went to
// "photo(1).png" and not through the link.
TEST(WriteToFreeOutputPath, NeverWritesThroughALinkUnderTheName) {
  TempFolder t;
  support::make_dirs(t / "out");
  // A dangling link: the name query finds nothing, but creating the file would follow the link.
  std::filesystem::create_symlink(t / "elsewhere.png", t / "out/photo.png");
  auto written = write_to_free_output_path(t / "out", "photo", {1, 2, 3});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, t / "out/photo(1).png");
  EXPECT_FALSE(std::filesystem::exists(t / "elsewhere.png"));
  EXPECT_EQ(support::read_bytes(t / "out/photo(1).png"), (std::vector<std::uint8_t>{1, 2, 3}));

  auto missing = write_to_free_output_path(t / "no-folder", "photo", {1});
  ASSERT_FALSE(missing.ok());
  // A missing folder reports the system's error text for ENOENT, not a message made by the
  // program.
  EXPECT_EQ(missing.error(), "No such file or directory");
}

namespace {

// Returns the names sorted, so the loop below does not depend on the order the directory lists
// them in.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The hook takes no arguments, so the child keeps the write end of the report pipe in this global.
int g_report_fd = -1;

// Tells the test that the output's file is open, then waits to be killed.
void report_and_wait() {
  const char byte = 1;
  // If the write fails, the child exits and the parent's read sees end of file, so "reported" is
  // false.
  if (::write(g_report_fd, &byte, 1) != 1) ::_exit(3);
  for (;;) ::pause();
}

}  // namespace

TEST(WriteToFreeOutputPath, AProgramKilledDuringTheWriteLeavesNothingUnderAnOutputName) {
  TempFolder t;
  support::make_dirs(t / "out");
  support::write_text(t / "out/photo.png", "an earlier output");
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    g_report_fd = report[1];
    set_output_write_hook(report_and_wait);
    (void)write_to_free_output_path(t / "out", "photo", std::vector<std::uint8_t>(100000, 7));
    ::_exit(4);  // the hook never returns
  }
  ::close(report[1]);
  char byte = 0;
  // This blocks until the child writes its byte or ends. End of file can only come from the child,
  // because the parent has already closed its own copy of the write end.
  const bool reported = ::read(report[0], &byte, 1) == 1;
  ::close(report[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reported) << "the child ended before it wrote";
  ASSERT_TRUE(WIFSIGNALED(status));
  // Only the earlier output carries an output name; what the killed write left is a hidden file that no
  // output name can be.
  for (const auto& name : names_in(t / "out")) {
    if (name == "photo.png") continue;
    EXPECT_EQ(name.rfind(".tessary-", 0), 0u) << name;
    EXPECT_EQ(name.find(".png"), std::string::npos) << name;
  }
  // "photo.png" is taken and the file the killed writer left behind does not count as a taken
  // name, so the next write gets "photo(1).png".
  auto next = write_to_free_output_path(t / "out", "photo", {1, 2, 3});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(*next, t / "out/photo(1).png");
}

TEST(WriteToFreeOutputPath, AFailedWriteOrNamingLeavesNoFileBehind) {
  TempFolder t;
  support::make_dirs(t / "out");
  // The hidden file is written, but no file may have this name.
  auto too_long = write_to_free_output_path(t / "out", std::string(300, 'n'), {1, 2, 3});
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "File name too long");
  EXPECT_TRUE(std::filesystem::is_empty(t / "out"));
}

// The counters are kept per folder and stem. For a, b, a, a, b the stem "x" gets x, x, x(1), x(2),
// x(1), because "b" keeps its own count. first_counter returns the last counter used for a pair,
// or 0 for a pair that was never used.
TEST(OutputNameCounters, ANameSearchStartsFromTheJobsLastCounterForThatName) {
  TempFolder t;
  support::make_dirs(t / "a");
  support::make_dirs(t / "b");
  OutputNameCounters counters;
  std::vector<std::string> written;
  for (const char* folder : {"a", "b", "a", "a", "b"}) {
    auto path = write_to_free_output_path(t / folder, "x", {1}, &counters);
    ASSERT_TRUE(path.ok()) << path.error();
    written.push_back(*path);
  }
  auto other = write_to_free_output_path(t / "a", "y", {1}, &counters);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(written, (std::vector<std::string>{t / "a/x.png", t / "b/x.png", t / "a/x(1).png", t / "a/x(2).png",
                                               t / "b/x(1).png"}));
  EXPECT_EQ(*other, t / "a/y.png");
  EXPECT_EQ(counters.first_counter(t / "a", "x"), 2);
  EXPECT_EQ(counters.first_counter(t / "b", "z"), 0);
}
