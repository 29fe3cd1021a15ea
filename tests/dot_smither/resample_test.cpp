#include <gtest/gtest.h>

#include <random>

#include "dot_smither/engine.h"
#include "helpers.h"

namespace tessary::dot_smither {
namespace {

using testing::filled;
using testing::image_of;
using testing::pixel;
using testing::Px;

TEST(ResampleCells, MostFrequentColourSmallestOnTies) {
  // Left cell: (10,0,0) and (9,200,200) three times each, (1,1,1) twice.
  std::vector<Px> px = {{10, 0, 0, 255},    {9, 200, 200, 255}, {10, 0, 0, 255},    {1, 1, 1, 255},
                        {9, 200, 200, 255}, {10, 0, 0, 255},    {9, 200, 200, 255}, {1, 1, 1, 255}};
  const RgbaImage img = image_of(2, 4, px);
  for (auto resample : {&resample_cells, &reference::resample_cells}) {
    auto out = resample(img, {0, 2}, {0, 4});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(pixel(*out, 0, 0), (Px{9, 200, 200, 255}));
  }
  // Large cells use another counter; the order is the same. Alpha counts: transparent black beats
  // transparent white on a tie, and the cell's most frequent value wins even if transparent.
  std::vector<Px> big(20 * 20, Px{255, 255, 255, 0});
  for (size_t i = 0; i < 200; ++i) big[i] = {0, 0, 0, 0};
  const RgbaImage b = image_of(20, 20, big);
  for (auto resample : {&resample_cells, &reference::resample_cells}) {
    auto out = resample(b, {0, 20}, {0, 20});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(pixel(*out, 0, 0), (Px{0, 0, 0, 0}));
  }
}

TEST(ResampleCells, EmptyAndOutsideCells) {
  const RgbaImage img = filled(3, 3, {4, 4, 4, 255});
  for (auto resample : {&resample_cells, &reference::resample_cells}) {
    auto out = resample(img, {0, 2, 2, 5}, {0, 3});
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out->width, 3u);
    EXPECT_EQ(pixel(*out, 0, 0), (Px{4, 4, 4, 255}));
    EXPECT_EQ(pixel(*out, 1, 0), (Px{0, 0, 0, 0}));    // empty cell
    EXPECT_EQ(pixel(*out, 2, 0), (Px{4, 4, 4, 255}));  // partly outside: only pixels inside count
    auto beyond = resample(img, {3, 6}, {0, 3});
    ASSERT_TRUE(beyond.ok());
    EXPECT_EQ(pixel(*beyond, 0, 0), (Px{0, 0, 0, 0}));
    for (const CutList& few : {CutList{}, CutList{0}}) {
      auto r = resample(img, few, {0, 3});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), "処理エラー: リサンプリングに必要なグリッドカットが不足しています");
    }
  }
}

TEST(ResampleCells, FastMatchesReferenceOnVariedCuts) {
  std::mt19937 rng(11);
  // Few colours with alpha variations, so that ties and large counts are common.
  RgbaImage img(53, 41);
  for (size_t i = 0; i < img.pixels.size(); i += 4) {
    const uint32_t v = rng() % 5;
    img.pixels[i] = uint8_t(v * 40);
    img.pixels[i + 1] = uint8_t(v % 2 * 90);
    img.pixels[i + 2] = 7;
    img.pixels[i + 3] = v == 4 ? 0 : 255;
  }
  for (uint64_t step : {1, 2, 3, 7, 9, 16, 60}) {
    const CutList xs = fixed_cuts(img.width, step), ys = fixed_cuts(img.height, step + 1);
    EXPECT_EQ(*resample_cells(img, xs, ys), *reference::resample_cells(img, xs, ys)) << step;
  }
  const CutList xs{0, 1, 9, 30, 31, 53}, ys{0, 20, 41};
  EXPECT_EQ(*resample_cells(img, xs, ys), *reference::resample_cells(img, xs, ys));
  // Cells with thousands of distinct colours, where the counter has to grow.
  const RgbaImage noise = testing::noise_image(90, 70, 12, true);
  for (const CutList& cx : {CutList{0, 90}, CutList{0, 45, 90}, CutList{0, 7, 80, 90}}) {
    EXPECT_EQ(*resample_cells(noise, cx, {0, 70}), *reference::resample_cells(noise, cx, {0, 70}));
  }
}

}  // namespace
}  // namespace tessary::dot_smither
