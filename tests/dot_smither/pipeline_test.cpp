/*
 * Tests render_pixel_art end to end on encoded bytes. Bytes that fail to decode give Image errors,
 * while bad arguments and image sizes give Input errors in a fixed order. A given grid size sets
 * the output's cell layout, each cell takes its most frequent colour, and the same input gives the
 * same PNG bytes. It also checks the display texts of PixelArtError, JPEG input, and the cut lists
 * built by fixed_cuts.
 */
#include <gtest/gtest.h>

#include <random>

#include "dot_smither/dot_smither.h"
#include "dot_smither/engine.h"
#include "helpers.h"
#include "image/test_files.h"

namespace tessary::dot_smither {
namespace {

using testing::decode_rgba;
using testing::filled;
using testing::image_of;
using testing::pixel;
using testing::png_of;
using testing::Px;

// Turning the result into its display text, or "(ok)" on success, lets the expected messages be
// compared as plain strings.
std::string render_error(std::span<const uint8_t> bytes, uint32_t colors, std::optional<uint32_t> grid,
                         const std::optional<std::vector<Rgb>>& palette) {
  auto r = render_pixel_art(bytes, colors, grid, palette);
  return r.ok() ? std::string("(ok)") : r.error().display();
}

TEST(PixelArtError, DisplayTexts) {
  EXPECT_EQ(PixelArtError::Image("bad").display(), "画像エラー: bad");
  EXPECT_EQ(PixelArtError::Input("x").display(), "入力エラー: x");
  EXPECT_EQ(PixelArtError::Processing("y").display(), "処理エラー: y");
}

TEST(RenderPixelArt, UndecodableInputFailsAsImageError) {
  std::mt19937 rng(1);
  std::vector<uint8_t> noise(1000);
  for (auto& b : noise) b = uint8_t(rng());
  std::vector<uint8_t> truncated = png_of(testing::noise_image(30, 20, 5));
  truncated.resize(truncated.size() / 3);
  image::testing::PngLayout huge;
  // Unlike the 10001-wide line in SideLimitIsTenThousand, this header must be refused as an Image
  // error.
  huge.width = 100000;
  huge.height = 100000;
  // Whole, but the checksum of its image data (the chunk before the 12-byte IEND) is wrong.
  std::vector<uint8_t> bad_checksum = png_of(testing::noise_image(30, 20, 6));
  // size - 13 is the last byte of that chunk's 4-byte CRC, just before IEND. Flipping one bit
  // there keeps the file's structure whole, so only the checksum fails.
  bad_checksum[bad_checksum.size() - 13] ^= 0x01;
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"random bytes", noise},
      {"truncated PNG", truncated},
      {"100000x100000 header", image::testing::make_png(huge)},
      {"PNG whose image data has a wrong checksum", bad_checksum},
  };
  for (const auto& [name, bytes] : cases) {
    auto r = render_pixel_art(bytes, 16, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().kind(), PixelArtError::Kind::Image) << name;
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // the Image prefix.
    EXPECT_EQ(r.error().display().rfind("画像エラー: ", 0), 0u) << name << ": " << r.error().display();
    EXPECT_GT(r.error().detail().size(), 0u) << name;
  }
}

TEST(RenderPixelArt, InputChecksInOrder) {
  const auto tiny = png_of(filled(2, 2, {1, 2, 3, 255}));
  const auto ok = png_of(filled(4, 4, {1, 2, 3, 255}));
  const std::vector<Rgb> empty_palette;
  const std::vector<Rgb> one{{9, 9, 9}};
  // An empty palette is reported first. A zero count is reported only when no palette is given,
  // and the 3x3 minimum applies only without a grid size; GivenGridSizes converts 1x1 and 2x2
  // images.
  EXPECT_EQ(render_error(ok, 4, 2, empty_palette), "入力エラー: パレットが空です");
  EXPECT_EQ(render_error(ok, 0, 2, std::nullopt), "入力エラー: 色数は1以上である必要があります");
  EXPECT_EQ(render_error(tiny, 4, std::nullopt, std::nullopt), "入力エラー: 画像が小さすぎます (最小 3x3)");
  EXPECT_EQ(render_error(tiny, 0, std::nullopt, one), "入力エラー: 画像が小さすぎます (最小 3x3)");
  // The colour count is checked before the size for detection.
  EXPECT_EQ(render_error(tiny, 0, std::nullopt, std::nullopt), "入力エラー: 色数は1以上である必要があります");
  EXPECT_EQ(render_error(ok, 0, 2, one), "(ok)");  // the count is not used with a palette
}

TEST(RenderPixelArt, SideLimitIsTenThousand) {
  // A 1-bit grey PNG keeps these files tiny.
  auto line = [](uint32_t w) {
    image::testing::PngLayout s;
    s.width = w;
    s.height = 1;
    s.bit_depth = 1;
    s.color_type = 0;
    // A 1-bit grey row packs 8 pixels per byte, so a 10000-pixel row needs (10000 + 7) / 8 = 1250
    // zero bytes.
    s.rows = {std::vector<uint8_t>((w + 7) / 8, 0)};
    return image::testing::make_png(s);
  };
  auto accepted = render_pixel_art(line(10000), 2, 100, std::nullopt);
  ASSERT_TRUE(accepted.ok()) << accepted.error().display();
  // A grid of 100 on a 10000x1 line gives 10000 / 100 = 100 cells across and one row.
  EXPECT_EQ(decode_rgba(accepted->png).width, 100u);
  EXPECT_EQ(render_error(line(10001), 2, 100, std::nullopt), "入力エラー: 画像サイズが大きすぎます (最大 10000x10000)");
  // Refused on its header: decoding these 8 KB (13376 x 13376 pixels in 500 empty progressive scans)
  // would take a pass over the whole image for every scan.
  EXPECT_EQ(render_error(image::testing::make_empty_scan_jpeg(13376, 500), 2, 100, std::nullopt),
            "入力エラー: 画像サイズが大きすぎます (最大 10000x10000)");
}

TEST(RenderPixelArt, GivenGridSizes) {
  const auto img = testing::noise_image(10, 7, 3);
  const auto png = png_of(img);
  struct Case {
    uint32_t grid, want_grid, want_w, want_h;
  };
  // Grid 0 is reported as 1. Grid 4 on 10x7 gives the cuts {0,4,8,10} and {0,4,7}, so the output
  // is 3x2, and grid 50 covers the image with one cell.
  for (const Case& c : {Case{0, 1, 10, 7}, Case{1, 1, 10, 7}, Case{4, 4, 3, 2}, Case{50, 50, 1, 1}}) {
    auto r = render_pixel_art(png, 4, c.grid, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->grid_size, c.want_grid) << c.grid;
    const RgbaImage out = decode_rgba(r->png);
    EXPECT_EQ(out.width, c.want_w) << c.grid;
    EXPECT_EQ(out.height, c.want_h) << c.grid;
  }
  // 1x1 and 2x2 images convert with a grid size.
  for (uint32_t side : {1u, 2u}) {
    // With grid 1 each cell is a single pixel, so the one-colour image comes back as it was.
    auto r = render_pixel_art(png_of(filled(side, side, {5, 6, 7, 255})), 3, 1, std::nullopt);
    ASSERT_TRUE(r.ok()) << side;
    EXPECT_EQ(decode_rgba(r->png), filled(side, side, {5, 6, 7, 255}));
  }
}

TEST(RenderPixelArt, GridLargerThanImageTakesMostFrequentColour) {
  std::vector<Px> px(12, Px{0, 0, 255, 255});
  // The image has 5 red pixels and 7 blue ones. Grid 9 puts all 12 in one cell, so blue wins, and
  // the count 0 is accepted because a palette is given.
  px[0] = px[5] = px[7] = px[8] = px[11] = {255, 0, 0, 255};
  const std::vector<Rgb> palette{{255, 0, 0}, {0, 0, 255}};
  auto r = render_pixel_art(png_of(image_of(4, 3, px)), 0, 9, palette);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->grid_size, 9u);
  EXPECT_EQ(decode_rgba(r->png), filled(1, 1, {0, 0, 255, 255}));
}

TEST(RenderPixelArt, FullyTransparentImageKeepsItsColours) {
  // Left cell: (9,9,9,0) three times; right cell: a tie between (5,0,0,0) and (4,0,0,0).
  const RgbaImage img = image_of(
      4, 2,
      {{9, 9, 9, 0}, {9, 9, 9, 0}, {5, 0, 0, 0}, {4, 0, 0, 0}, {9, 9, 9, 0}, {1, 2, 3, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}});
  const RgbaImage want = image_of(2, 1, {{9, 9, 9, 0}, {4, 0, 0, 0}});
  // The left cell holds (9,9,9,0) three times against (1,2,3,0) once. The right cell holds
  // (5,0,0,0) and (4,0,0,0) twice each, and the tie goes to (4,0,0,0). The result is the same with
  // and without a palette.
  for (const auto& palette : {std::optional<std::vector<Rgb>>{}, std::optional<std::vector<Rgb>>{{{200, 200, 200}}}}) {
    auto r = render_pixel_art(png_of(img), 3, 2, palette);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(decode_rgba(r->png), want);
  }
}

TEST(RenderPixelArt, SameInputGivesSameBytes) {
  const auto png = png_of(testing::noise_image(64, 48, 9, true));
  // Both automatic grid detection and a fixed grid must produce identical bytes on repeated runs.
  for (auto grid : {std::optional<uint32_t>{}, std::optional<uint32_t>{3}}) {
    auto a = render_pixel_art(png, 8, grid, std::nullopt);
    auto b = render_pixel_art(png, 8, grid, std::nullopt);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->png, b->png);
    EXPECT_EQ(a->grid_size, b->grid_size);
  }
}

TEST(RenderPixelArt, DecodesJpeg) {
  std::vector<uint8_t> rgb(24 * 24 * 3, 0);
  // Every pixel is red 250 with zero green and blue, and grid 8 turns 24x24 into 3x3. JPEG is
  // lossy, so the red value is allowed a tolerance of 3.
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 250;
  auto r = render_pixel_art(image::testing::make_jpeg(24, 24, 3, rgb), 2, 8, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const RgbaImage out = decode_rgba(r->png);
  ASSERT_EQ(out.width, 3u);
  EXPECT_NEAR(pixel(out, 1, 1)[0], 250, 3);
}

TEST(FixedCuts, Table) {
  struct Case {
    uint64_t length, step;
    CutList want;
  };
  // Cuts start at 0, advance by the step and always end at the length, so a short last cell stays,
  // as in 10 / 4 giving {0,4,8,10}. A step longer than the length yields the single cell {0,
  // length}.
  const std::vector<Case> cases = {
      {10, 4, {0, 4, 8, 10}},     {7, 4, {0, 4, 7}}, {8, 4, {0, 4, 8}},
      {5, 1, {0, 1, 2, 3, 4, 5}}, {5, 100, {0, 5}},  {10000, 4294967295ull, {0, 10000}},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_cuts(c.length, c.step), c.want) << c.length << "/" << c.step;
}

}  // namespace
}  // namespace tessary::dot_smither
