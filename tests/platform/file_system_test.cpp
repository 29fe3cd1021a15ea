// The path splitting and joining that names, relative folders and output paths are built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

namespace fs = tessary::platform::fs;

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
  EXPECT_EQ(fs::join_path("/out", "a.png"), "/out/a.png");
  EXPECT_EQ(fs::join_path("/out/", "a.png"), "/out/a.png");
  EXPECT_EQ(fs::join_path("/out", ""), "/out");
  EXPECT_EQ(fs::join_path("/out", "/abs"), "/abs");

  struct Case {
    const char* path;
    const char* prefix;
    const char* rest;  // nullptr: not below
  } cases[] = {
      {"/p", "/p", ""},
      {"/p/a/b", "/p", "a/b"},
      {"/p//a/./b/", "/p/", "a/b"},
      {"/pa/b", "/p", nullptr},
      {"/q/a", "/p", nullptr},
      {"/p/a", "/", "p/a"},
      {"rel/a", "rel", "a"},
  };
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

  EXPECT_EQ(support::read_bytes(t / "file.png"), (std::vector<std::uint8_t>{'x'}));  // not overwritten
  EXPECT_FALSE(std::filesystem::exists(t / "new.png"));
}

TEST(PathHelpers, WholeFileReadsStopAtTheirLimit) {
  support::TempFolder t;
  support::write_text(t / "ten", "0123456789");
  EXPECT_EQ(fs::read_whole_file(t / "ten", 10)->size(), 10u);
  EXPECT_EQ(fs::read_whole_file(t / "ten", 9).error(), "File too large");
  // A file that reports no size but has more to read (as one that grows while it is read would).
  ASSERT_EQ(std::filesystem::file_size("/proc/self/maps"), 0u);
  EXPECT_EQ(fs::read_whole_file("/proc/self/maps", 16).error(), "File too large");
}
