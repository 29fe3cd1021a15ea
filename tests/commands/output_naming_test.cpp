#include "commands/output_naming.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using support::TempFolder;

namespace {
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

TEST(StemForOutput, LastExtensionRemoved) {
  EXPECT_EQ(stem_for_output("/a/photo.jpg"), "photo");
  EXPECT_EQ(stem_for_output("/a/arch.tar.gz"), "arch.tar");
  EXPECT_EQ(stem_for_output("/a/.hidden"), ".hidden");
  EXPECT_EQ(stem_for_output("/a/noext"), "noext");
  EXPECT_EQ(stem_for_output("/a/.."), "output");
  EXPECT_EQ(stem_for_output("/a/bad\xff.png"), "output");
}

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
  EXPECT_EQ(missing.error(), "No such file or directory");
}
