// Which vector instructions the fast steps use: those the processor offers, up to the level set by
// limit_vector_level.
#include <atomic>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither {

namespace {
std::atomic<int> vector_limit{int(VectorLevel::Avx512)};
bool allowed(VectorLevel level) { return vector_limit.load(std::memory_order_relaxed) >= int(level); }
}  // namespace

void limit_vector_level(VectorLevel level) { vector_limit.store(int(level), std::memory_order_relaxed); }

namespace kmeans {

VectorSets usable_vector_sets() {
  VectorSets sets;
  sets.popcnt = allowed(VectorLevel::Avx2) && __builtin_cpu_supports("popcnt");
  sets.avx2 = allowed(VectorLevel::Avx2) && __builtin_cpu_supports("avx2");
  sets.avx512 = allowed(VectorLevel::Avx512) && __builtin_cpu_supports("avx512f");
  return sets;
}

}  // namespace kmeans

}  // namespace tessary::dot_smither
