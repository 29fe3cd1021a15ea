#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <set>

#include "dot_smither/engine.h"
#include "helpers.h"

namespace tessary::dot_smither {
namespace {

using testing::filled;
using testing::image_of;
using testing::pixel;
using testing::Px;

TEST(SeededGenerator, KeystreamIsChaCha8) {
  // Published ChaCha8 keystream for an all-zero 256-bit key and zero nonce: blocks 0 and 1, so the
  // block counter's place in the state is checked as well.
  const uint8_t want[128] = {
      0x3e, 0x00, 0xef, 0x2f, 0x89, 0x5f, 0x40, 0xd6, 0x7f, 0x5b, 0xb8, 0xe8, 0x1f, 0x09, 0xa5, 0xa1,
      0x2c, 0x84, 0x0e, 0xc3, 0xce, 0x9a, 0x7f, 0x3b, 0x18, 0x1b, 0xe1, 0x88, 0xef, 0x71, 0x1a, 0x1e,
      0x98, 0x4c, 0xe1, 0x72, 0xb9, 0x21, 0x6f, 0x41, 0x9f, 0x44, 0x53, 0x67, 0x45, 0x6d, 0x56, 0x19,
      0x31, 0x4a, 0x42, 0xa3, 0xda, 0x86, 0xb0, 0x01, 0x38, 0x7b, 0xfd, 0xb8, 0x0e, 0x0c, 0xfe, 0x42,
      0xd2, 0xae, 0xfa, 0x0d, 0xea, 0xa5, 0xc1, 0x51, 0xbf, 0x0a, 0xdb, 0x6c, 0x01, 0xf2, 0xa5, 0xad,
      0xc0, 0xfd, 0x58, 0x12, 0x59, 0xf9, 0xa2, 0xaa, 0xdc, 0xf2, 0x0f, 0x8f, 0xd5, 0x66, 0xa2, 0x6b,
      0x50, 0x32, 0xec, 0x38, 0xbb, 0xc5, 0xda, 0x98, 0xee, 0x0c, 0x6f, 0x56, 0x8b, 0x87, 0x2a, 0x65,
      0xa0, 0x8a, 0xbf, 0x25, 0x1d, 0xeb, 0x21, 0xbb, 0x4b, 0x56, 0xe5, 0xd8, 0x82, 0x1e, 0x68, 0xaa};
  auto g = SeededGenerator::with_key({});
  for (int w = 0; w < 32; ++w) {
    const uint32_t word = g.next_word32();
    for (int b = 0; b < 4; ++b) EXPECT_EQ(uint8_t(word >> (8 * b)), want[4 * w + b]) << "byte " << 4 * w + b;
  }
}

TEST(SeededGenerator, WordsAndBlocksFollowInOrder) {
  SeededGenerator a(42), b(42);
  std::vector<uint32_t> words;
  for (int i = 0; i < 40; ++i) words.push_back(a.next_word32());
  // next_word64 is two words, low half first, also across block boundaries (16 words a block).
  b.next_word32();
  for (int i = 0; i < 19; ++i) {
    const uint64_t v = b.next_word64();
    EXPECT_EQ(uint32_t(v), words[1 + 2 * i]);
    EXPECT_EQ(uint32_t(v >> 32), words[2 + 2 * i]);
  }
  EXPECT_NE(SeededGenerator(42).key(), SeededGenerator(43).key());
}

TEST(SeededGenerator, PickUniformStaysInRange) {
  SeededGenerator g(42);
  for (uint64_t n : {1ull, 2ull, 3ull, 7ull, 1000ull, (1ull << 63) + 5}) {
    for (int i = 0; i < 200; ++i) EXPECT_LT(g.pick_uniform(n), n);
  }
  std::set<uint64_t> seen;
  for (int i = 0; i < 500; ++i) seen.insert(g.pick_uniform(5));
  EXPECT_EQ(seen.size(), 5u);
}

TEST(SeededGenerator, PickWeighted) {
  SeededGenerator g(42);
  const std::vector<std::pair<std::vector<float>, std::string>> errors = {
      {{}, "No weights provided in distribution"},
      {{-1.0f, 2.0f}, "A weight is invalid in distribution"},
      {{1.0f, NAN}, "A weight is invalid in distribution"},
      {{NAN}, "A weight is invalid in distribution"},
      {{0.0f, 0.0f, 0.0f}, "All weights are zero in distribution"},
  };
  for (const auto& [w, text] : errors) {
    auto r = g.pick_weighted(w);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), text);
  }
  // Zero weights are never picked; the others in proportion.
  std::map<uint64_t, int> hits;
  for (int i = 0; i < 4000; ++i) hits[*g.pick_weighted(std::vector<float>{0, 1, 0, 3, 0})]++;
  EXPECT_EQ(hits.size(), 2u);
  EXPECT_GT(hits[3], hits[1] * 2);
  EXPECT_EQ(*g.pick_weighted(std::vector<float>{5.0f}), 0u);
  // The prefix form draws the same word and gives the same index.
  SeededGenerator a(7), b(7);
  const std::vector<float> w{3, 0, 1.5f, 8, 0.25f};
  std::vector<float> prefix;
  float total = 0;
  for (float v : w) prefix.push_back(total = total + v);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(*a.pick_weighted(w), b.pick_weighted_from_prefix(prefix, total));
}

TEST(KMeans, FullyTransparentImageIsReturnedUnchanged) {
  const RgbaImage img = image_of(3, 1, {{1, 2, 3, 0}, {200, 100, 50, 0}, {0, 0, 0, 0}});
  EXPECT_EQ(*kmeans_quantize(img, PixelArtConfig::with_color_count(4)), img);
}

TEST(KMeans, FewColoursAreKeptExactly) {
  std::vector<Px> px;
  const std::vector<Px> colours = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {17, 99, 201, 255}, {250, 250, 250, 255}};
  for (int i = 0; i < 60; ++i) px.push_back(colours[(i * 7 + i / 5) % 5]);
  const RgbaImage img = image_of(10, 6, px);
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
  const RgbaImage out = *kmeans_quantize(img, PixelArtConfig::with_color_count(1));
  EXPECT_EQ(pixel(out, 0, 0), (Px{128, 1, 10, 255}));
  EXPECT_EQ(pixel(out, 1, 0), (Px{128, 1, 10, 40}));
}

TEST(KMeans, SingleColourWithDuplicateCentroids) {
  const RgbaImage img = filled(5, 4, {33, 66, 99, 255});
  EXPECT_EQ(*kmeans_quantize(img, PixelArtConfig::with_color_count(4)), img);
  EXPECT_EQ(*reference::kmeans_quantize(img, PixelArtConfig::with_color_count(4)), img);
}

TEST(KMeans, TransparentPixelsKeepTheirColourPartialAlphaIsClustered) {
  const RgbaImage img = image_of(4, 1, {{10, 10, 10, 0}, {200, 0, 0, 128}, {202, 0, 0, 255}, {0, 0, 250, 3}});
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
        EXPECT_TRUE(*fast == *plain) << c.name << ", " << count << " colours, level " << int(level);
      }
    }
  }
}

TEST(KMeans, ColourCountLimitsTheOutput) {
  const RgbaImage img = testing::noise_image(40, 30, 8);
  for (uint64_t count : {1, 2, 7}) {
    const RgbaImage out = *kmeans_quantize(img, PixelArtConfig::with_color_count(count));
    std::set<uint32_t> colours;
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      colours.insert(uint32_t(out.pixels[i]) << 16 | out.pixels[i + 1] << 8 | out.pixels[i + 2]);
    }
    EXPECT_LE(colours.size(), count);
  }
}

}  // namespace
}  // namespace tessary::dot_smither
