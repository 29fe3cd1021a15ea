#include <gtest/gtest.h>

#include <random>

#include "dot_smither/engine.h"
#include "helpers.h"

namespace tessary::dot_smither {
namespace {

using testing::filled;
using testing::image_of;
using testing::Px;

const PixelArtConfig config = PixelArtConfig::with_color_count(16);

CutList range_cuts(uint64_t from, uint64_t to, uint64_t step) {
  CutList c;
  for (uint64_t v = from; v <= to; v += step) c.push_back(v);
  return c;
}
CutList join(std::initializer_list<CutList> parts) {
  CutList out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(EstimateStep, WorkedProfiles) {
  struct Case {
    const char* name;
    EdgeProfile profile;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      {"gaps 4 and 5 give the upper middle", {0, 5, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0}, 5.0},
      {"a peak closer than 4 is dropped", {0, 5, 0, 5, 0, 0, 0, 0, 5, 0}, 7.0},
      {"equal neighbours are no peak", {0, 5, 5, 0, 0, 0, 5, 5, 0}, std::nullopt},
      {"all zero", {0, 0, 0, 0, 0}, std::nullopt},
      {"one peak", {0, 1, 0, 0, 0}, std::nullopt},
      {"peaks below a fifth of the maximum do not count", {0, 10, 0, 1, 0, 0, 0, 1, 0, 0, 10, 0}, 9.0},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate_step(c.profile, config), c.want) << c.name;
}

TEST(CombineAxisSteps, Table) {
  EXPECT_EQ(combine_axis_steps(4.0, 6.0, 100, 100, config), 5.0);
  EXPECT_EQ(combine_axis_steps(4.0, 7.2, 100, 100, config), 5.6);  // ratio exactly 1.8 averages
  EXPECT_EQ(combine_axis_steps(10.0, 4.0, 100, 100, config), 4.0);
  EXPECT_EQ(combine_axis_steps(std::nullopt, 3.0, 100, 100, config), 3.0);
  EXPECT_EQ(combine_axis_steps(8.0, std::nullopt, 100, 100, config), 8.0);
  EXPECT_EQ(combine_axis_steps(std::nullopt, std::nullopt, 100, 300, config), 1.5625);
  EXPECT_EQ(combine_axis_steps(std::nullopt, std::nullopt, 30, 40, config), 1.0);
}

TEST(WalkCuts, WorkedProfiles) {
  EXPECT_EQ(*walk_cuts({0, 0, 1, 0, 9, 0, 1, 0, 9, 0, 0, 1}, 4.0, 12, config), (CutList{0, 4, 8, 12}));
  EXPECT_EQ(*walk_cuts(EdgeProfile(10, 0.0), 3.0, 10, config), (CutList{0, 3, 6, 9, 10}));
  auto empty = walk_cuts({}, 3.0, 10, config);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().display(), "処理エラー: 空のプロファイルでは処理できません");
}

TEST(RegularAndNormalizedCuts, WorkedLists) {
  EXPECT_EQ(regular_cuts(EdgeProfile(10, 0.0), 10, 3.0, 4, config), (CutList{0, 1, 4, 10}));
  EXPECT_EQ(regular_cuts(EdgeProfile(1, 0.0), 1, 3.0, 4, config), (CutList{0, 1}));
  EXPECT_EQ(regular_cuts({}, 0, 3.0, 4, config), (CutList{0}));
  EXPECT_EQ(normalize_cuts({5, 12, 3, 5}, 10), (CutList{0, 3, 5, 10}));
  EXPECT_EQ(normalize_cuts({4}, 0), (CutList{0}));
}

TEST(CheckAxisCuts, ReplacesCellsThatDoNotFitTheOtherAxis) {
  const EdgeProfile zero(40, 0.0);
  EXPECT_EQ(check_axis_cuts(zero, {0, 20, 40}, 40, 9, 40, config), (CutList{0, 3, 8, 13, 18, 23, 28, 33, 40}));
  // Other axis unusable and too few cuts: 40 / 64 = 0.625 gives one-pixel cells.
  EXPECT_EQ(check_axis_cuts(zero, {0, 40}, 40, 1, 40, config), range_cuts(0, 40, 1));
  // Fitting cuts are kept.
  EXPECT_EQ(check_axis_cuts(zero, {0, 10, 20, 30, 40}, 40, 5, 40, config), (CutList{0, 10, 20, 30, 40}));
}

TEST(ReconcileAxes, RowsPlacedAgainWhenCellSizesStillDisagree) {
  const EdgeProfile px(40, 0.0), py(20, 0.0);
  auto [xs, ys] = reconcile_axes(px, py, {0, 10, 20, 30, 40}, range_cuts(0, 20, 2), 40, 20, config);
  EXPECT_EQ(xs, join({{0, 1}, range_cuts(2, 36, 2), {40}}));
  EXPECT_EQ(ys, join({{0, 1}, range_cuts(2, 16, 2), {20}}));
}

TEST(GridSizeFromCuts, RoundsTheMeanCellSize) {
  EXPECT_EQ(grid_size_from_cuts(range_cuts(0, 64, 4), range_cuts(0, 48, 4), 64, 48), 4u);
  EXPECT_EQ(grid_size_from_cuts({0, 2, 5}, {0, 2, 4}, 5, 4), 2u);  // 2.5 and 2.0 give 2.25
  EXPECT_EQ(grid_size_from_cuts({0, 2, 5}, {0, 3, 6}, 5, 6), 3u);  // 2.5 and 3.0 give 2.75
  EXPECT_EQ(grid_size_from_cuts({0, 5, 10}, {0, 4}, 10, 4), 5u);   // 4.5 rounds away from zero
  EXPECT_EQ(grid_size_from_cuts({0}, {0}, 10, 10), 1u);
  EXPECT_EQ(grid_size_from_cuts(range_cuts(0, 9, 1), range_cuts(0, 9, 1), 9, 9), 1u);
}

TEST(EdgeProfiles, SumsLuminanceDifferences) {
  // Columns: black, black, white, white (luminance 0 and 255 within rounding); one transparent pixel
  // counts as black whatever its colour.
  const Px k{0, 0, 0, 255}, w{255, 255, 255, 255}, t{255, 255, 255, 0};
  auto [px, py] = edge_profiles(image_of(4, 3, {k, k, w, w, k, k, w, w, k, k, w, t}));
  const double white = (0.299 * 255 + 0.587 * 255) + 0.114 * 255;
  ASSERT_EQ(px.size(), 4u);
  ASSERT_EQ(py.size(), 3u);
  EXPECT_EQ(px[0], 0.0);
  EXPECT_EQ(px[1], 3 * white);
  EXPECT_EQ(px[2], 2 * white);  // the last row's right neighbour is transparent
  EXPECT_EQ(px[3], 0.0);
  EXPECT_EQ(py, (EdgeProfile{0, white, 0}));
}

TEST(ForwardProfiles, SumDifferencesToThePreviousPixel) {
  const Px k{0, 0, 0, 255}, w{255, 255, 255, 255}, t{255, 255, 255, 0};
  auto [fx, fy] = forward_profiles(image_of(4, 3, {k, w, w, k, w, w, w, k, k, t, w, k}));
  const double white = (0.299 * 255 + 0.587 * 255) + 0.114 * 255;
  // Each border is one entry, at the first pixel after it; the transparent pixel counts as black.
  EXPECT_EQ(fx, (EdgeProfile{0, white, white, 3 * white}));
  EXPECT_EQ(fy, (EdgeProfile{0, white, 2 * white}));
}

TEST(DetectGrid, FlatImages) {
  auto g3 = detect_grid(filled(3, 3, {1, 2, 3, 255}), config);
  ASSERT_TRUE(g3.ok());
  EXPECT_EQ(g3->xs, (CutList{0, 1, 2, 3}));
  EXPECT_EQ(g3->ys, (CutList{0, 1, 2, 3}));
  EXPECT_EQ(g3->grid_size, 1u);

  auto g100 = detect_grid(filled(100, 100, {1, 2, 3, 255}), config);
  ASSERT_TRUE(g100.ok());
  EXPECT_EQ(g100->xs.size(), 65u);
  EXPECT_EQ(g100->ys.size(), 65u);
  EXPECT_EQ(g100->grid_size, 2u);

  for (auto [w, h] : {std::pair{2u, 5u}, std::pair{5u, 2u}}) {
    auto small = detect_grid(filled(w, h, {0, 0, 0, 255}), config);
    ASSERT_FALSE(small.ok());
    EXPECT_EQ(small.error().display(), "入力エラー: 画像が小さすぎます (最小 3x3)");
  }
}

TEST(DetectGrid, FindsTheDotsOfEnlargedPixelArtWithSoftBorders) {
  // 8x6 dots of 5 pixels each, with a one-pixel blend at every border so each border is one peak.
  const uint32_t dot = 5, w = 8 * dot, h = 6 * dot;
  RgbaImage img(w, h);
  auto colour = [](uint32_t dx, uint32_t dy) { return uint8_t((dx * 37 + dy * 91) % 2 ? 220 : 30); };
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = colour(x / dot, y / dot);
      if (x % dot == 0 && x > 0) v = (v + colour(x / dot - 1, y / dot)) / 2;
      if (y % dot == 0 && y > 0) v = (v + colour(x / dot, y / dot - 1)) / 2;
      uint8_t* p = img.pixels.data() + (uint64_t(y) * w + x) * 4;
      p[0] = p[1] = p[2] = uint8_t(v);
      p[3] = 255;
    }
  }
  auto g = detect_grid(img, config);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->grid_size, 5u);
  EXPECT_EQ(g->xs.size(), 9u);
  EXPECT_EQ(g->ys.size(), 7u);
}

// Clean pixel art, enlarged by nearest-neighbour sampling: flat dots, sharp borders. Through the whole
// engine with 16 colours and no grid size, each comes back as its sprite, dot for dot, and the plain
// path and every instruction-set level of the fast path give the same bytes.
TEST(DetectGrid, CleanEnlargedPixelArtComesBackDotForDot) {
  struct Case {
    const char* name;
    uint32_t dots_w, dots_h, num, den, margin;
    uint32_t grid;
  };
  const Case cases[] = {
      {"16x16 at 8", 16, 16, 8, 1, 0, 8},
      {"8x8 at 40", 8, 8, 40, 1, 0, 40},
      {"40x30 at 5.5", 40, 30, 11, 2, 0, 6},
      {"8x8 blocks of 4", 8, 8, 4, 1, 0, 4},
      {"32x32 at 10", 32, 32, 10, 1, 0, 10},
      {"24x16 at 13/3", 24, 16, 13, 3, 0, 4},
      {"16x16 at 8, transparent ring", 16, 16, 8, 1, 2, 8},
      {"8x8 at 40, transparent ring", 8, 8, 40, 1, 1, 40},
      {"40x30 at 5.5, transparent ring", 40, 30, 11, 2, 3, 6},
      {"12x10 at 4.5, transparent ring", 12, 10, 9, 2, 1, 5},
  };
  for (const auto& c : cases) {
    const auto sprite = testing::enlarged_sprite(c.dots_w, c.dots_h, c.num, c.den, 7, c.margin);
    const auto png = testing::png_of(sprite.enlarged);
    auto plain = render_pixel_art_with(EnginePath::Reference, png, 16, std::nullopt, std::nullopt);
    ASSERT_TRUE(plain.ok()) << c.name;
    EXPECT_EQ(plain->grid_size, c.grid) << c.name;
    EXPECT_TRUE(testing::decode_rgba(plain->png) == sprite.dots) << c.name;
    for (VectorLevel level : {VectorLevel::Baseline, VectorLevel::Avx2, VectorLevel::Avx512}) {
      limit_vector_level(level);
      auto fast = render_pixel_art_with(EnginePath::Fast, png, 16, std::nullopt, std::nullopt);
      ASSERT_TRUE(fast.ok()) << c.name;
      EXPECT_EQ(fast->grid_size, plain->grid_size) << c.name << ", level " << int(level);
      EXPECT_EQ(fast->png, plain->png) << c.name << ", level " << int(level);
    }
  }
}

// Images whose centred profiles give a step on at least one axis keep the result they get from those
// profiles alone.
TEST(DetectGrid, ForwardProfilesOnlyWhenNeitherAxisHasAStep) {
  std::vector<std::pair<const char*, RgbaImage>> cases;
  {
    // Enlarged pixel art whose borders are blurred by grain.
    RgbaImage img = testing::enlarged_sprite(16, 12, 6, 1, 3).enlarged;
    std::mt19937 rng(5);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
      for (int ch = 0; ch < 3; ++ch) {
        img.pixels[i + ch] = uint8_t(std::clamp(int(img.pixels[i + ch]) + int(rng() % 41) - 20, 0, 255));
      }
    }
    cases.push_back({"noisy borders", img});
  }
  {
    // Columns blended over one pixel at each border, rows sharp: only the columns have a step, so the
    // rows must not be taken from their forward profile.
    RgbaImage img = testing::enlarged_sprite(12, 10, 6, 1, 4).enlarged;
    for (uint32_t y = 0; y < img.height; ++y) {
      for (uint32_t x = 6; x < img.width; x += 6) {
        uint8_t* p = img.pixels.data() + (uint64_t(y) * img.width + x) * 4;
        for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t((p[ch] + p[ch - 4]) / 2);
      }
    }
    cases.push_back({"soft columns, sharp rows", img});
  }
  cases.push_back({"one pixel a dot", testing::enlarged_sprite(16, 16, 1, 1, 1).dots});
  cases.push_back({"photo-like", testing::noise_image(60, 45, 9, true)});
  for (const auto& [name, img] : cases) {
    auto [px, py] = edge_profiles(img);
    const auto sx = estimate_step(px, config), sy = estimate_step(py, config);
    ASSERT_TRUE(sx || sy) << name;
    auto want = grid_from_profiles(px, py, sx, sy, img.width, img.height, config);
    auto got = detect_grid(img, config);
    ASSERT_TRUE(want.ok() && got.ok()) << name;
    EXPECT_EQ(got->xs, want->xs) << name;
    EXPECT_EQ(got->ys, want->ys) << name;
    EXPECT_EQ(got->grid_size, want->grid_size) << name;
  }
}

}  // namespace
}  // namespace tessary::dot_smither
