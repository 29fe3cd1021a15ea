// The seeding's running totals taken in integers, against the chain of single-precision adds they
// stand for.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither::kmeans {
namespace {

constexpr uint32_t MAX_DISTANCE = 3 * 255 * 255;

// Chunks of distances of several kinds, for a total whose unit is 2^shift.
std::vector<float> chunk_of(int kind, int shift, std::mt19937& rng) {
  const uint32_t unit = 1u << shift;
  std::vector<float> d(SEED_CHUNK);
  for (auto& v : d) {
    uint32_t x = 0;
    switch (kind) {
      case 0:  // anything a seeding distance can be
        x = rng() % (MAX_DISTANCE + 1);
        break;
      case 1:  // halfway between two multiples of the unit: every add is a tie
        x = std::min<uint32_t>(rng() % 64 * unit + unit / 2, MAX_DISTANCE);
        break;
      case 2:  // ties, zeros and odd multiples of the unit mixed
        x = rng() % 3 == 0 ? 0 : rng() % 2 ? (rng() % 8) * unit + unit / 2 : (2 * (rng() % 8) + 1) * unit;
        break;
      default:  // small distances, most of them below the unit, a few just above its half
        x = rng() % 4 ? rng() % (unit / 2 + 1) : unit / 2 + 1 + rng() % unit;
        break;
    }
    v = float(std::min(x, MAX_DISTANCE));
  }
  return d;
}

// A chunk is taken exactly when the single-precision chain stays below 2^(24 + shift), and then gives
// its total.
void check(uint64_t start, const std::vector<float>& d, bool avx2, int& taken) {
  float chain = float(start);
  for (float v : d) chain = chain + v;
  const int shift = total_shift(start);
  const bool within = uint64_t(chain) < uint64_t(1) << (24 + shift);
  uint64_t total = start;
  const bool added = add_chunk(total, shift, chunk_sums(d.data(), shift, avx2));
  EXPECT_EQ(added, within) << "start " << start << " shift " << shift << " avx2 " << avx2;
  if (added) {
    EXPECT_EQ(total, uint64_t(chain)) << "start " << start << " shift " << shift << " avx2 " << avx2;
    ++taken;
  } else {
    EXPECT_EQ(total, start);
  }
}

std::vector<bool> levels() {
  std::vector<bool> out = {false};
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) out.push_back(true);
  return out;
}

TEST(SeedingSums, ChunksAddUpAsSinglePrecisionAdds) {
  std::mt19937 rng(5);
  // Totals in the exact range, at and around 2^24, and inside ranges with units 2, 4, 2^7 and 2^14.
  const uint64_t starts[] = {0,
                             123456,
                             (uint64_t(1) << 24) - 7000000,
                             (uint64_t(1) << 24) - 1,
                             uint64_t(1) << 24,
                             (uint64_t(1) << 24) + 2,
                             (uint64_t(1) << 25) + 40,
                             (uint64_t(1) << 25) + 4 * 1234567,
                             (uint64_t(1) << 26) - 4 * 100,
                             (uint64_t(1) << 30) + 128 * 777,
                             (uint64_t(1) << 37) + (uint64_t(1) << 14) * 999};
  for (bool avx2 : levels()) {
    int taken = 0, cases = 0;
    for (uint64_t wanted : starts) {
      const uint64_t start = uint64_t(float(wanted));
      for (int kind = 0; kind < 4; ++kind) {
        for (int rep = 0; rep < 20; ++rep) {
          check(start, chunk_of(kind, total_shift(start), rng), avx2, taken);
          ++cases;
        }
      }
    }
    // Most of the chunks stay inside their range; the ones at its edge are refused.
    EXPECT_GT(taken, cases * 3 / 4);
    EXPECT_LT(taken, cases);
  }
}

TEST(SeedingSums, RandomTotalsAndChunks) {
  std::mt19937_64 rng(9);
  for (bool avx2 : levels()) {
    int taken = 0;
    for (int c = 0; c < 4000; ++c) {
      // A single-precision total of up to 2^40.
      const uint64_t start = uint64_t(float(rng() >> (24 + rng() % 40)));
      std::mt19937 chunk_rng{uint32_t(rng())};
      check(start, chunk_of(int(rng() % 4), total_shift(start), chunk_rng), avx2, taken);
    }
    EXPECT_GT(taken, 3000);
  }
}

}  // namespace
}  // namespace tessary::dot_smither::kmeans
