// The seeding's running totals taken in integers against the chain of single-precision adds they
// stand for: a total and a chunk of distances from the input, added both ways at every level.
//
// Input: 8 bytes of a starting total (rounded to single precision, below 2^44), then three bytes per
// distance (reduced to the largest seeding distance, 3 * 255^2), repeated to fill the chunk.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dot_smither/kmeans.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary::dot_smither::kmeans;
  if (size < 11) return 0;
  uint64_t raw;
  std::memcpy(&raw, data, 8);
  const uint64_t start = uint64_t(float(raw >> 20));
  const uint8_t* rest = data + 8;
  const size_t left = (size - 8) / 3;
  std::vector<float> dist(SEED_CHUNK);
  for (size_t i = 0; i < SEED_CHUNK; ++i) {
    const uint8_t* p = rest + 3 * (i % left);
    dist[i] = float((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) % (3 * 255 * 255 + 1));
  }
  float chain = float(start);
  for (float d : dist) chain = chain + d;
  const int shift = total_shift(start);
  const bool within = uint64_t(chain) < uint64_t(1) << (24 + shift);
  for (bool avx2 : {false, true}) {
    if (avx2 && !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))) continue;
    uint64_t total = start;
    const bool added = add_chunk(total, shift, chunk_sums(dist.data(), shift, avx2));
    FUZZ_CHECK(added == within);
    FUZZ_CHECK(total == (added ? uint64_t(chain) : start));
  }
  return 0;
}
