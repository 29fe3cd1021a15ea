// SeededGenerator: the ChaCha keystream with 8 rounds, a 64-bit block counter and a zero nonce, keyed
// from a 64-bit seed by the PCG32 expansion; with the uniform and weighted picks of the k-means seeding.
#include <algorithm>
#include <bit>
#include <cmath>

#include "dot_smither/engine.h"

namespace tessary::dot_smither {
namespace {

// Full 128-bit product of two 64-bit words: a GCC and Clang extension, marked so for -Wpedantic.
__extension__ typedef unsigned __int128 Product128;

inline void quarter(uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

SeededGenerator::SeededGenerator(uint64_t seed) {
  uint64_t s = seed;
  for (auto& word : key_) {
    s = s * 6364136223846793005ull + 11634580027462260723ull;
    const uint32_t x = uint32_t(((s >> 18) ^ s) >> 27);
    const unsigned r = unsigned(s >> 59);
    word = std::rotr(x, int(r));
  }
}

SeededGenerator SeededGenerator::with_key(const std::array<uint32_t, 8>& key) {
  SeededGenerator g;
  g.key_ = key;
  return g;
}

void SeededGenerator::refill() {
  // Four blocks at a time; the words follow in block order.
  for (unsigned blk = 0; blk < 4; ++blk) {
    const uint64_t counter = counter_++;
    uint32_t input[16] = {
        0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, key_[0], key_[1],           key_[2],
        key_[3],    key_[4],    key_[5],    key_[6],    key_[7], uint32_t(counter), uint32_t(counter >> 32),
        0,          0};
    uint32_t x[16];
    std::copy(input, input + 16, x);
    for (int round = 0; round < 4; ++round) {
      quarter(x, 0, 4, 8, 12);
      quarter(x, 1, 5, 9, 13);
      quarter(x, 2, 6, 10, 14);
      quarter(x, 3, 7, 11, 15);
      quarter(x, 0, 5, 10, 15);
      quarter(x, 1, 6, 11, 12);
      quarter(x, 2, 7, 8, 13);
      quarter(x, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) buffer_[blk * 16 + i] = x[i] + input[i];
  }
  index_ = 0;
}

uint32_t SeededGenerator::next_word32() {
  if (index_ >= buffer_.size()) refill();
  return buffer_[index_++];
}

uint64_t SeededGenerator::next_word64() {
  const uint64_t lo = next_word32();
  const uint64_t hi = next_word32();
  return hi << 32 | lo;
}

uint64_t SeededGenerator::pick_uniform(uint64_t n) {
  const uint64_t zone = (n << std::countl_zero(n)) - 1;
  while (true) {
    const Product128 m = static_cast<Product128>(next_word64()) * n;
    if (uint64_t(m) <= zone) return uint64_t(m >> 64);
  }
}

float SeededGenerator::weighted_threshold(float total) {
  // The largest scale whose products with [0, 1) stay below total.
  float scale = total;
  while (scale * 0.99999988f >= total) scale = std::bit_cast<float>(std::bit_cast<uint32_t>(scale) - 1);
  const uint32_t u = next_word32();
  const float f = float(u >> 9) / 8388608.0f;
  return f * scale;
}

uint64_t SeededGenerator::pick_weighted_from_prefix(std::span<const float> prefix, float total) {
  const float x = weighted_threshold(total);
  // Entries 0 .. m-2 of the running totals are the cumulative list; count those that are <= x.
  const size_t m1 = prefix.empty() ? 0 : prefix.size() - 1;
  return uint64_t(std::upper_bound(prefix.begin(), prefix.begin() + m1, x) - prefix.begin());
}

Result<uint64_t, std::string> SeededGenerator::pick_weighted(std::span<const float> weights) {
  if (weights.empty()) return Err(std::string("No weights provided in distribution"));
  if (!(weights[0] >= 0.0f)) return Err(std::string("A weight is invalid in distribution"));
  std::vector<float> prefix(weights.size());
  float total = weights[0];
  prefix[0] = total;
  for (size_t j = 1; j < weights.size(); ++j) {
    if (!(weights[j] >= 0.0f)) return Err(std::string("A weight is invalid in distribution"));
    total = total + weights[j];
    prefix[j] = total;
  }
  if (total == 0.0f) return Err(std::string("All weights are zero in distribution"));
  return pick_weighted_from_prefix(prefix, total);
}

}  // namespace tessary::dot_smither
