#include "commands/output_naming.h"

#include <gtest/gtest.h>

#include "test_support.h"

using namespace tessary::commands;
using test_support::TempDir;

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
  TempDir t;
  EXPECT_EQ(unique_output_path(t.path(), "photo_16"), t / "photo_16.png");
  test_support::make_dirs(t / "photo_16.png");  // a folder takes the name as well as a file
  EXPECT_EQ(unique_output_path(t.path(), "photo_16"), t / "photo_16(1).png");
  test_support::write_text(t / "photo_16(1).png", "x");
  EXPECT_EQ(unique_output_path(t.path(), "photo_16"), t / "photo_16(2).png");
  EXPECT_EQ(unique_output_path(t.path(), ""), t / ".png");
  test_support::write_text(t / ".png", "x");
  EXPECT_EQ(unique_output_path(t.path(), ""), t / "(1).png");
}
