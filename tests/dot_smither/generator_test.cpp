/*
 * Tests SeededGenerator: its keystream against a fixed table of bytes, the order in which 32-bit
 * and 64-bit words are drawn across blocks, and the range of pick_uniform. It also checks the
 * errors and proportions of pick_weighted, and that the prefix-sum form gives the same indices as
 * pick_weighted when both start from the same seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "dot_smither/engine.h"

namespace tessary::dot_smither {
namespace {

TEST(SeededGenerator, KeystreamIsChaCha8) {
  // Published ChaCha8 keystream for an all-zero 256-bit key and zero nonce: blocks 0 and 1, so the
  // block counter's place in the state is checked as well.
  const uint8_t want[128] = {
      0x3e, 0x00, 0xef, 0x2f, 0x89, 0x5f, 0x40, 0xd6, 0x7f, 0x5b, 0xb8, 0xe8, 0x1f, 0x09, 0xa5, 0xa1, 0x2c, 0x84, 0x0e,
      0xc3, 0xce, 0x9a, 0x7f, 0x3b, 0x18, 0x1b, 0xe1, 0x88, 0xef, 0x71, 0x1a, 0x1e, 0x98, 0x4c, 0xe1, 0x72, 0xb9, 0x21,
      0x6f, 0x41, 0x9f, 0x44, 0x53, 0x67, 0x45, 0x6d, 0x56, 0x19, 0x31, 0x4a, 0x42, 0xa3, 0xda, 0x86, 0xb0, 0x01, 0x38,
      0x7b, 0xfd, 0xb8, 0x0e, 0x0c, 0xfe, 0x42, 0xd2, 0xae, 0xfa, 0x0d, 0xea, 0xa5, 0xc1, 0x51, 0xbf, 0x0a, 0xdb, 0x6c,
      0x01, 0xf2, 0xa5, 0xad, 0xc0, 0xfd, 0x58, 0x12, 0x59, 0xf9, 0xa2, 0xaa, 0xdc, 0xf2, 0x0f, 0x8f, 0xd5, 0x66, 0xa2,
      0x6b, 0x50, 0x32, 0xec, 0x38, 0xbb, 0xc5, 0xda, 0x98, 0xee, 0x0c, 0x6f, 0x56, 0x8b, 0x87, 0x2a, 0x65, 0xa0, 0x8a,
      0xbf, 0x25, 0x1d, 0xeb, 0x21, 0xbb, 0x4b, 0x56, 0xe5, 0xd8, 0x82, 0x1e, 0x68, 0xaa};
  auto g = SeededGenerator::with_key({});
  // The 32 words cover two blocks. Each word is compared in little-endian order: byte b of word w
  // must equal want[4 * w + b].
  for (int w = 0; w < 32; ++w) {
    const uint32_t word = g.next_word32();
    for (int b = 0; b < 4; ++b) EXPECT_EQ(uint8_t(word >> (8 * b)), want[4 * w + b]) << "byte " << 4 * w + b;
  }
}

TEST(SeededGenerator, WordsAndBlocksFollowInOrder) {
  SeededGenerator a(42), b(42);
  std::vector<uint32_t> words;
  // Forty words reach into the third 16-word block.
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
  // The cases include n = 1, where only 0 is possible, and a value just above 2^63.
  for (uint64_t n : {1ull, 2ull, 3ull, 7ull, 1000ull, (1ull << 63) + 5}) {
    for (int i = 0; i < 200; ++i) EXPECT_LT(g.pick_uniform(n), n);
  }
  std::set<uint64_t> seen;
  // Five hundred draws over five values are expected to reach each value at least once.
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
  // Only indices 1 and 3 have weight. Their expected ratio is 3 to 1, and the test asks for more
  // than 2 to 1.
  for (int i = 0; i < 4000; ++i) hits[*g.pick_weighted(std::vector<float>{0, 1, 0, 3, 0})]++;
  EXPECT_EQ(hits.size(), 2u);
  EXPECT_GT(hits[3], hits[1] * 2);
  EXPECT_EQ(*g.pick_weighted(std::vector<float>{5.0f}), 0u);
  // The prefix form draws the same word and gives the same index.
  SeededGenerator a(7), b(7);
  const std::vector<float> w{3, 0, 1.5f, 8, 0.25f};
  std::vector<float> prefix;
  float total = 0;
  // The running sums are 3, 3, 4.5, 12.5 and 12.75, and total ends at 12.75.
  for (float v : w) prefix.push_back(total = total + v);
  // Both generators start from seed 7. Each call draws one word, so the two sequences stay in step
  // for all 100 draws.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(*a.pick_weighted(w), b.pick_weighted_from_prefix(prefix, total));
}

}  // namespace
}  // namespace tessary::dot_smither
