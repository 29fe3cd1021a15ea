/*
 * Tests single-file conversion through convert_one_file and enlargement through upscale_png.
 * scale_only builds options for the path that only enlarges, and with_palette for the engine path
 * with a fixed four-colour palette and a grid of 2. Each test writes inputs into a TempFolder and
 * checks results by decoding the written PNGs: sizes, channels, pixels, names from placeholders,
 * numbering of repeated names, failure reasons, and that an interrupted write leaves no file.
 */
#include "commands/convert_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "image/image.h"
#include "image/test_files.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using support::TempFolder;
namespace stdfs = std::filesystem;

namespace {

// Only mode, factor and template are set; the palette and grid keep their defaults.
ConvertOptions scale_only(std::uint32_t factor, std::string tmpl = "{original}") {
  ConvertOptions o;
  o.scale_only = true;
  o.scale_factor = factor;
  o.filename_template = std::move(tmpl);
  return o;
}

// Palette and grid given: the engine path that needs no colour reduction or grid detection.
ConvertOptions with_palette(std::uint32_t factor, std::string tmpl) {
  ConvertOptions o;
  o.palette_size = 16;
  o.scale_factor = factor;
  o.filename_template = std::move(tmpl);
  o.grid_size = 2;
  o.palette = std::vector<tessary::dot_smither::Rgb>{{0, 0, 0}, {255, 255, 255}, {200, 0, 100}, {0, 200, 100}};
  // This count is what "{colors}" prints on the engine path, giving names such as c_img_4_1px.
  o.color_count = 4;
  return o;
}

// A grey side × side baseline JPEG, made a row at a time so that its pixels are never held whole: bands
// eight rows high whose level also steps every 1000 columns, so every 8 × 8 block is flat and the file
// stays under two megabytes.
std::vector<std::uint8_t> banded_grey_jpeg(std::uint32_t side) {
  // One row buffer is refilled for each requested row and its pointer handed back, so the encoder
  // never holds the whole image. For y=16 and x=2500 the level is 2·37 + 2·50 = 174; larger sums
  // keep only their low 8 bits through the uint8_t cast.
  std::vector<std::uint8_t> row(side);
  return tessary::image::testing::encode_jpeg_rows(side, side, 1, false, 0, [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < side; ++x) row[x] = std::uint8_t((y / 8) * 37 + (x / 1000) * 50);
    return row.data();
  });
}

// Lists file names in dir without recursion, sorted, so results can be compared as a fixed list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ConvertOneFile, ScaleOnlyWritesAPngAtFactorOneAndEnlargesInBlocksAtTwo) {
  TempFolder t;
  const auto jpeg = fixtures::jpeg_bytes(16, 16);
  support::write_bytes(t / "in/photo.jpg", jpeg);
  support::make_dirs(t / "out");
  auto source = tessary::image::decode_image(jpeg);
  ASSERT_TRUE(source.ok());
  const auto src = tessary::image::image_to_rgba8(*source);

  // Factors 0 and 1: the JPEG is written as an RGB PNG of its own size and pixels.
  for (std::uint32_t factor : {0u, 1u}) {
    // Template "{original}_{scale}" yields photo_0x.png and photo_1x.png, so each factor is
    // checked on its own file.
    ASSERT_TRUE(convert_one_file(t / "in/photo.jpg", t / "out", scale_only(factor, "{original}_{scale}")).ok());
    const auto written = support::read_bytes(t / ("out/photo_" + std::to_string(factor) + "x.png"));
    auto same_size = tessary::image::decode_image(written);
    ASSERT_TRUE(same_size.ok()) << factor;
    // 0x89 is the first PNG signature byte, so the JPEG bytes were not just copied.
    EXPECT_EQ(written[0], 0x89);  // PNG data, not the JPEG's
    EXPECT_EQ(same_size->width, 16u);
    EXPECT_EQ(same_size->height, 16u);
    EXPECT_EQ(same_size->channels, 3);
    EXPECT_EQ(same_size->bit_depth, 8);
    EXPECT_EQ(tessary::image::image_to_rgba8(*same_size), src) << factor;
  }

  // Factor 2 enlarges 16×16 to 32×32, written as 8-bit RGBA.
  ASSERT_TRUE(convert_one_file(t / "in/photo.jpg", t / "out", scale_only(2, "{original}_two")).ok());
  auto enlarged = tessary::image::decode_image(support::read_bytes(t / "out/photo_two.png"));
  ASSERT_TRUE(enlarged.ok());
  EXPECT_EQ(enlarged->width, 32u);
  EXPECT_EQ(enlarged->height, 32u);
  EXPECT_EQ(enlarged->channels, 4);
  EXPECT_EQ(enlarged->bit_depth, 8);
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Each output pixel repeats the source pixel at half its coordinates: output (5,3) comes
        // from source (2,1).
        ASSERT_EQ(enlarged->data[(y * 32 + x) * 4 + c], src[((y / 2) * 16 + x / 2) * 4 + c]) << x << "," << y;
      }
    }
  }
}

TEST(ConvertOneFile, ScaleOnlyAtFactorOneWritesAJpegTooLargeForAnRgbaCopy) {
  // 12000 × 12000 grey: 144 MB decoded, 576 MB as RGBA, above the 512 MiB an enlargement may take.
  constexpr std::uint32_t side = 12000;
  TempFolder t;
  support::write_bytes(t / "big.jpg", banded_grey_jpeg(side));
  support::make_dirs(t / "out");

  // At factor 1 the grey JPEG is written as a one-channel PNG without the RGBA copy that an
  // enlargement would need.
  auto converted = convert_one_file(t / "big.jpg", t / "out", scale_only(1, "big"));
  ASSERT_TRUE(converted.ok()) << converted.error();
  auto written = tessary::image::decode_image(support::read_bytes(t / "out/big.png"));
  ASSERT_TRUE(written.ok()) << written.error();
  auto source = tessary::image::decode_image(support::read_bytes(t / "big.jpg"));
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(written->width, side);
  EXPECT_EQ(written->height, side);
  EXPECT_EQ(written->channels, 1);
  EXPECT_EQ(written->bit_depth, 8);
  EXPECT_TRUE(written->data == source->data);  // so that a failure prints no pixels
}

TEST(ConvertOneFile, NamePlaceholdersFollowTheModeAndTheEngine) {
  TempFolder t;
  support::write_bytes(t / "img.png", fixtures::png_bytes(6, 4));
  const std::string out = t.path();

  // Without a grid, scale-only reports "{grid}" as 1px; factor 0 prints "0x" and writes the input
  // bytes unchanged.
  ConvertOptions none = scale_only(0, "a_{grid}_{scale}");  // factor 0: no enlargement, "0x"
  ASSERT_TRUE(convert_one_file(t / "img.png", out, none).ok());
  ConvertOptions zero = scale_only(1, "b_{grid}");
  zero.grid_size = 0;  // scale-only keeps the given size, 0 included
  ASSERT_TRUE(convert_one_file(t / "img.png", out, zero).ok());

  ConvertOptions engine = with_palette(1, "c_{original}_{colors}_{grid}");
  // A grid of 0 reaches the engine as 1, so "{grid}" prints 1px there.
  engine.grid_size = 0;  // the engine uses 1
  ASSERT_TRUE(convert_one_file(t / "img.png", out, engine).ok());

  // img.png is the input itself, which shares the folder with the outputs.
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"a_1px_0x.png", "b_0px.png", "c_img_4_1px.png", "img.png"}));
  EXPECT_EQ(support::read_bytes(t / "a_1px_0x.png"), support::read_bytes(t / "img.png"));
}

TEST(ConvertOneFile, EnginePathWritesOnePixelPerCellAndEnlargesIt) {
  TempFolder t;
  support::write_bytes(t / "img.png", fixtures::png_bytes(6, 4));
  ASSERT_TRUE(convert_one_file(t / "img.png", t.path(), with_palette(1, "x1")).ok());
  ASSERT_TRUE(convert_one_file(t / "img.png", t.path(), with_palette(3, "x3")).ok());
  auto small = tessary::image::decode_image(support::read_bytes(t / "x1.png"));
  auto big = tessary::image::decode_image(support::read_bytes(t / "x3.png"));
  ASSERT_TRUE(small.ok() && big.ok());
  // One pixel per 2×2 cell: 6×4 becomes 3×2, and factor 3 then enlarges it to 9×6.
  EXPECT_EQ(small->width, 3u);  // 6 × 4 with a grid of 2
  EXPECT_EQ(small->height, 2u);
  EXPECT_EQ(big->width, 9u);
  EXPECT_EQ(big->height, 6u);
}

TEST(ConvertOneFile, RepeatedConversionsCountUp) {
  TempFolder t;
  support::write_bytes(t / "photo.png", fixtures::png_bytes(4, 4));
  support::make_dirs(t / "out");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(convert_one_file(t / "photo.png", t / "out", with_palette(1, "{original}_16")).ok());
  // Each repeat of a taken name gets the next free number: photo_16, then (1), then (2).
  EXPECT_EQ(names_in(t / "out"), (std::vector<std::string>{"photo_16(1).png", "photo_16(2).png", "photo_16.png"}));
}

TEST(ConvertOneFile, FailureReasons) {
  TempFolder t;
  support::write_text(t / "notes.png", "not an image at all");
  support::write_bytes(t / "ok.png", fixtures::png_bytes(4, 4));

  struct Case {
    std::string input;
    std::string output;
    ConvertOptions options;
    std::string prefix;
  };
  ConvertOptions empty_palette = with_palette(1, "e");
  empty_palette.palette = std::vector<tessary::dot_smither::Rgb>{};
  // The unreadable text file fails with a different prefix on the engine path than in scale-only
  // at factor 2; a missing output folder fails at save time.
  const std::vector<Case> cases = {
      {t / "missing.png", t.path(), scale_only(1), "ファイル読み込み失敗: No such file or directory"},
      {t / "notes.png", t.path(), with_palette(1, "n"), "画像エラー: "},
      {t / "notes.png", t.path(), scale_only(2), "画像読み込み失敗: "},
      {t / "ok.png", t / "no-such-folder", scale_only(1), "ファイル保存失敗: No such file or directory"},
      {t / "ok.png", t.path(), empty_palette, "入力エラー: パレットが空です"},
  };
  for (const auto& c : cases) {
    auto r = convert_one_file(c.input, c.output, c.options);
    ASSERT_FALSE(r.ok()) << c.prefix;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }
  // A failed save does not create the output folder.
  EXPECT_FALSE(stdfs::exists(t / "no-such-folder"));  // never created
}

TEST(ConvertOneFile, ScaleOnlyAtFactorOneCopiesAPngThatDecodesAndNothingElse) {
  TempFolder t;
  // Grey, 8 bits: written anew it would come out as RGBA, so only a copy keeps these bytes.
  tessary::image::Image grey;
  grey.width = 3;
  grey.height = 2;
  grey.channels = 1;
  grey.data = {0, 50, 100, 150, 200, 250};
  const auto png = fixtures::png_of(grey);
  support::write_bytes(t / "grey.png", png);
  support::write_text(t / "notes.png", "not an image at all");
  auto damaged = png;
  // Cutting the last 20 bytes keeps the signature, so only a full decode notices the damage.
  damaged.resize(png.size() - 20);  // the signature is there, the image data is cut short
  support::write_bytes(t / "damaged.png", damaged);
  support::make_dirs(t / "out");

  for (std::uint32_t factor : {0u, 1u}) {
    ASSERT_TRUE(convert_one_file(t / "grey.png", t / "out", scale_only(factor, "g")).ok());
    for (const char* input : {"notes.png", "damaged.png"}) {
      auto r = convert_one_file(t / input, t / "out", scale_only(factor, "x"));
      ASSERT_FALSE(r.ok()) << input;
      auto codec = tessary::image::decode_image(support::read_bytes(t / input));
      ASSERT_FALSE(codec.ok());
      // At factors 0 and 1 the input is decoded before it is copied, and the decoder's own message
      // follows the fixed prefix.
      EXPECT_EQ(r.error(), "画像読み込み失敗: " + codec.error()) << input;
    }
  }
  // Only the two valid copies exist, g.png and g(1).png, and both are byte-identical to the input.
  EXPECT_EQ(names_in(t / "out"), (std::vector<std::string>{"g(1).png", "g.png"}));
  EXPECT_EQ(support::read_bytes(t / "out/g.png"), png);
  EXPECT_EQ(support::read_bytes(t / "out/g(1).png"), png);
}

TEST(ConvertOneFile, AnEmptyOutputFolderFailsBeforeAnythingIsRead) {
  ConvertOptions o = scale_only(1);
  // The input does not exist either, yet the reason is the empty output folder, so that check runs
  // first.
  auto r = convert_one_file("no-such-input.png", "", o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "出力フォルダが指定されていません");
}

TEST(ConvertOneFile, AWriteThatFailsPartWayLeavesNoFileUnderTheName) {
  TempFolder t;
  support::write_bytes(t / "in/big.png", fixtures::noise_png(256, 256));  // about 256 KB
  support::write_bytes(t / "in/small.png", fixtures::png_bytes(2, 2));
  support::make_dirs(t / "out");

  // on_full_disk caps the output folder at 64 KB and runs the callback; it returns an empty string
  // on success or a description of what went wrong.
  const std::string failure = support::on_full_disk(t / "out", 64 * 1024, [&]() -> std::string {
    // The roughly 256 KB noise image cannot fit, so its save fails partway.
    auto full = convert_one_file(t / "in/big.png", t / "out", scale_only(1, "photo"));
    if (full.ok()) return "a write larger than the disk succeeded";
    if (full.error().rfind("ファイル保存失敗: ", 0) != 0) return "reason " + full.error();
    if (!stdfs::is_empty(t / "out")) return "the part-written file was left";
    // So the next output takes the name.
    auto next = convert_one_file(t / "in/small.png", t / "out", scale_only(1, "photo"));
    if (!next.ok()) return next.error();
    if (names_in(t / "out") != std::vector<std::string>{"photo.png"}) return "the next output was renamed";
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST(UpscalePng, AnEnlargementTooLargeToHoldFailsOnlyThatCall) {
  const auto png = fixtures::png_bytes(2, 2);
  // A 2×2 image at factor 4294967295 reports 8589934590 per side, so the size is computed without
  // 32-bit wrap; at 20000 each side is 40000, and 40000 × 40000 × 4 bytes far exceeds 512 MiB.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {4294967295u, "画像保存失敗: 拡大後の画像が大きすぎます (8589934590×8589934590、上限 512 MiB)"},
      {20000u, "画像保存失敗: 拡大後の画像が大きすぎます (40000×40000、上限 512 MiB)"},
  };
  for (const auto& [factor, refusal] : cases) {
    auto r = upscale_png(png, factor);
    ASSERT_FALSE(r.ok()) << factor;
    EXPECT_EQ(r.error(), refusal);
  }
  // A refusal does not affect later calls: 16 gives 32×32, well within the limit.
  EXPECT_TRUE(upscale_png(png, 16).ok());
}
