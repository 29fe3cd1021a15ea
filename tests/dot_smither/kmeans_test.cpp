/*
 * Tests colour reduction by k-means on RGBA images. Pixels with alpha 0 are left as they are, and
 * images with no more opaque colours than the requested count come back unchanged. Partly
 * transparent pixels are clustered on their colour while their alpha is kept, and centroids round
 * half away from zero and are clamped to 0..255. The vectorised kmeans_quantize must match
 * reference::kmeans_quantize byte for byte at each instruction-set level set through
 * limit_vector_level, including clusters whose single-precision sums are no longer exact.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <set>

#include "dot_smither/engine.h"
#include "helpers.h"

namespace tessary::dot_smither {
namespace {

using testing::filled;
using testing::image_of;
using testing::pixel;
using testing::Px;

TEST(KMeans, FullyTransparentImageIsReturnedUnchanged) {
  const RgbaImage img = image_of(3, 1, {{1, 2, 3, 0}, {200, 100, 50, 0}, {0, 0, 0, 0}});
  // Comparing whole images checks that the RGB values under alpha 0, such as (1,2,3), are kept
  // rather than replaced.
  EXPECT_EQ(*kmeans_quantize(img, PixelArtConfig::with_color_count(4)), img);
}

TEST(KMeans, FewColoursAreKeptExactly) {
  std::vector<Px> px;
  const std::vector<Px> colours = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {17, 99, 201, 255}, {250, 250, 250, 255}};
  // The index (i * 7 + i / 5) % 5 spreads the five colours over the image; for example i = 0 gives
  // colour 0, i = 1 gives 7 % 5 = 2, and i = 5 gives 36 % 5 = 1.
  for (int i = 0; i < 60; ++i) px.push_back(colours[(i * 7 + i / 5) % 5]);
  const RgbaImage img = image_of(10, 6, px);
  // Each count is at least the five distinct colours, so every colour can keep a centroid of its
  // own and nothing is merged.
  for (uint64_t count : {5, 8, 100}) {
    EXPECT_EQ(*kmeans_quantize(img, PixelArtConfig::with_color_count(count)), img) << count;
  }
  // More colours than points: k is the number of opaque points.
  const RgbaImage three = image_of(2, 2, {{9, 9, 9, 255}, {90, 0, 0, 255}, {0, 0, 0, 0}, {1, 200, 3, 255}});
  EXPECT_EQ(*kmeans_quantize(three, PixelArtConfig::with_color_count(10)), three);
}

TEST(KMeans, OneColourMeansRoundHalvesAwayFromZero) {
  // k = 1: the centroid is (127.5, 0.5, 10) and rounds to (128, 1, 10); alpha stays.
  const RgbaImage img = image_of(2, 1, {{127, 0, 10, 255}, {128, 1, 10, 40}});
  // The alpha-40 pixel weighs as much as the opaque one. Weighting by alpha would give (127*255 +
  // 128*40) / 295, about 127.14, which rounds to 127 instead of 128.
  const RgbaImage out = *kmeans_quantize(img, PixelArtConfig::with_color_count(1));
  EXPECT_EQ(pixel(out, 0, 0), (Px{128, 1, 10, 255}));
  EXPECT_EQ(pixel(out, 1, 0), (Px{128, 1, 10, 40}));
}

TEST(KMeans, SingleColourWithDuplicateCentroids) {
  const RgbaImage img = filled(5, 4, {33, 66, 99, 255});
  // With a single colour, several of the four centroids coincide. Both implementations must still
  // map every pixel back to (33,66,99).
  EXPECT_EQ(*kmeans_quantize(img, PixelArtConfig::with_color_count(4)), img);
  EXPECT_EQ(*reference::kmeans_quantize(img, PixelArtConfig::with_color_count(4)), img);
}

TEST(KMeans, TransparentPixelsKeepTheirColourPartialAlphaIsClustered) {
  const RgbaImage img = image_of(4, 1, {{10, 10, 10, 0}, {200, 0, 0, 128}, {202, 0, 0, 255}, {0, 0, 250, 3}});
  // With k = 2, the alpha-128 and alpha-255 reds share the centroid (201,0,0), the mean of 200 and
  // 202. The alpha-3 blue takes the other centroid, and the alpha-0 pixel is not clustered at all.
  const RgbaImage out = *kmeans_quantize(img, PixelArtConfig::with_color_count(2));
  EXPECT_EQ(pixel(out, 0, 0), (Px{10, 10, 10, 0}));
  EXPECT_EQ(pixel(out, 1, 0), (Px{201, 0, 0, 128}));
  EXPECT_EQ(pixel(out, 2, 0), (Px{201, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 3, 0), (Px{0, 0, 250, 3}));
}

TEST(KMeans, LargeClusterSumsDriftAndStayClamped) {
  // 150000 pixels of red 255: the single-precision running sum overshoots and the centroid is about
  // 255.56, which rounds to 256 and is clamped to 255. Green 129 stays 129.
  const RgbaImage img = filled(500, 300, {255, 129, 0, 255});
  const RgbaImage out = *kmeans_quantize(img, PixelArtConfig::with_color_count(1));
  EXPECT_EQ(pixel(out, 0, 0), (Px{255, 129, 0, 255}));
  EXPECT_EQ(pixel(out, 499, 299), (Px{255, 129, 0, 255}));
}

// The fast reduction must give exactly the reference's image.
TEST(KMeans, FastMatchesReference) {
  struct Case {
    const char* name;
    RgbaImage image;
    std::vector<uint64_t> counts;
  };
  std::vector<Case> cases;
  cases.push_back({"photo-like", testing::noise_image(97, 61, 1), {1, 2, 5, 16, 17, 32, 33, 64, 256}});
  cases.push_back({"photo-like with transparency", testing::noise_image(45, 33, 2, true), {3, 16, 200}});
  {
    std::mt19937 rng(3);
    RgbaImage few(50, 40);
    const Px pal[6] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {250, 10, 10, 255},
                       {10, 250, 10, 200}, {128, 128, 128, 255}, {129, 127, 128, 255}};
    for (size_t i = 0; i < few.pixels.size(); i += 4) {
      const Px& p = pal[rng() % 6];
      std::copy(p.begin(), p.end(), few.pixels.begin() + i);
    }
    cases.push_back({"few colours", few, {1, 3, 6, 8, 300}});
  }
  cases.push_back({"odd sizes 1x1", filled(1, 1, {7, 8, 9, 255}), {1, 4}});
  cases.push_back({"odd sizes 1x7", testing::noise_image(1, 7, 4), {2, 7}});
  cases.push_back({"odd sizes 13x1", testing::noise_image(13, 1, 5, true), {3}});
  {
    // Clusters whose totals pass 2^24, so the sums are no longer exact.
    RgbaImage big = testing::noise_image(400, 300, 6);
    // The first three quarters of the 120000 pixels get red 251 and green 187. Summed over those
    // 90000 pixels, red alone reaches 251 * 90000 = 22590000, which is past 2^24 = 16777216.
    for (size_t i = 0; i < big.pixels.size() * 3 / 4; i += 4) big.pixels[i] = 251, big.pixels[i + 1] = 187;
    cases.push_back({"large clusters", big, {1, 2, 4, 20, 40}});
  }
  for (const auto& c : cases) {
    for (uint64_t count : c.counts) {
      const auto config = PixelArtConfig::with_color_count(count);
      auto plain = reference::kmeans_quantize(c.image, config);
      ASSERT_TRUE(plain.ok());
      // Each instruction-set level (those the machine lacks fall back to the next lower one).
      for (VectorLevel level : {VectorLevel::Baseline, VectorLevel::Avx2, VectorLevel::Avx512}) {
        limit_vector_level(level);
        auto fast = kmeans_quantize(c.image, config);
        ASSERT_TRUE(fast.ok());
        // The images are compared whole, including the alpha and the pixels left unclustered.
        EXPECT_TRUE(*fast == *plain) << c.name << ", " << count << " colours, level " << int(level);
      }
    }
  }
}

// More clusters whose totals pass 2^24 than one pass of lanes holds: 34 bands of 80000 pixels of
// nearly full red, far apart on a grid of green and blue.
TEST(KMeans, ManyLargeClustersMatchReference) {
  std::mt19937 rng(11);
  // Each band holds 80 * 1000 = 80000 pixels with red 250..255, so its red total is at least
  // 20000000, past 2^24. Green follows band % 6 and blue follows band / 6, in steps of 43 from 20,
  // which places 34 of the 36 grid points.
  constexpr uint32_t BANDS = 34, WIDTH = 1000, ROWS = 80;
  RgbaImage img(WIDTH, BANDS * ROWS);
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint32_t band = y / ROWS;
    for (uint32_t x = 0; x < WIDTH; ++x) {
      uint8_t* p = img.pixels.data() + (uint64_t(y) * WIDTH + x) * 4;
      p[0] = uint8_t(250 + rng() % 6);
      p[1] = uint8_t(20 + band % 6 * 43);
      p[2] = uint8_t(20 + band / 6 * 43);
      p[3] = 255;
    }
  }
  // The count equals the number of bands, so each band can end up with a centroid of its own.
  const auto config = PixelArtConfig::with_color_count(BANDS);
  auto plain = reference::kmeans_quantize(img, config);
  ASSERT_TRUE(plain.ok());
  for (VectorLevel level : {VectorLevel::Baseline, VectorLevel::Avx2, VectorLevel::Avx512}) {
    limit_vector_level(level);
    auto fast = kmeans_quantize(img, config);
    ASSERT_TRUE(fast.ok());
    EXPECT_TRUE(*fast == *plain) << "level " << int(level);
  }
}

TEST(KMeans, ColourCountLimitsTheOutput) {
  const RgbaImage img = testing::noise_image(40, 30, 8);
  for (uint64_t count : {1, 2, 7}) {
    const RgbaImage out = *kmeans_quantize(img, PixelArtConfig::with_color_count(count));
    std::set<uint32_t> colours;
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      // The key packs only R, G and B into 24 bits; noise_image without alpha makes every pixel
      // opaque, so alpha adds no colours here.
      colours.insert(uint32_t(out.pixels[i]) << 16 | out.pixels[i + 1] << 8 | out.pixels[i + 2]);
    }
    EXPECT_LE(colours.size(), count);
  }
}

}  // namespace
}  // namespace tessary::dot_smither
