// Seeding: the first centroids, drawn from the points with the seeded generator; the distance of each
// point to its nearest centroid so far is kept and lowered with each new centroid.
#include <immintrin.h>

#include <algorithm>
#include <cfloat>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither::kmeans {

namespace {

// dist[i] = min(dist[i], distance of point i to (cr, cg, cb)) for every point, each lowered entry added
// to the running sum `sum` in point order as soon as it is known; gives the sum.
float lower_and_add_base(const PackedRgb* rgb, size_t n, float cr, float cg, float cb, float* dist, float sum) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = rgb[i];
    const float d = squared_distance(BYTE_FLOAT.v[p & 0xFF], BYTE_FLOAT.v[(p >> 8) & 0xFF],
                                     BYTE_FLOAT.v[(p >> 16) & 0xFF], cr, cg, cb);
    if (dist[i] > d) dist[i] = d;
    sum = sum + dist[i];
  }
  return sum;
}

// The same, the distances eight points at a time; each lane does exactly the scalar operations. The
// running sum, a chain of dependent adds, takes the eight new entries one after another while the
// distances of the next eight are worked out beside it.
__attribute__((target("avx2"))) float lower_and_add_avx2(const PackedRgb* rgb, size_t n, float cr, float cg, float cb,
                                                         float* dist, float sum) {
  const __m256 vr = _mm256_set1_ps(cr), vg = _mm256_set1_ps(cg), vb = _mm256_set1_ps(cb);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb + i));
    const __m256 pr = _mm256_cvtepi32_ps(_mm256_and_si256(p, byte));
    const __m256 pg = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte));
    const __m256 pb = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
    const __m256 dr = _mm256_sub_ps(pr, vr), dg = _mm256_sub_ps(pg, vg), db = _mm256_sub_ps(pb, vb);
    const __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg)), _mm256_mul_ps(db, db));
    const __m256 old = _mm256_loadu_ps(dist + i);
    // old > d takes d; otherwise old stays (as the scalar form)
    const __m256 low = _mm256_blendv_ps(old, d, _mm256_cmp_ps(old, d, _CMP_GT_OQ));
    _mm256_storeu_ps(dist + i, low);
    const __m128 lo = _mm256_castps256_ps128(low), hi = _mm256_extractf128_ps(low, 1);
    sum = sum + _mm_cvtss_f32(lo);
    sum = sum + _mm_cvtss_f32(_mm_shuffle_ps(lo, lo, 1));
    sum = sum + _mm_cvtss_f32(_mm_shuffle_ps(lo, lo, 2));
    sum = sum + _mm_cvtss_f32(_mm_shuffle_ps(lo, lo, 3));
    sum = sum + _mm_cvtss_f32(hi);
    sum = sum + _mm_cvtss_f32(_mm_shuffle_ps(hi, hi, 1));
    sum = sum + _mm_cvtss_f32(_mm_shuffle_ps(hi, hi, 2));
    sum = sum + _mm_cvtss_f32(_mm_shuffle_ps(hi, hi, 3));
  }
  _mm256_zeroupper();
  return lower_and_add_base(rgb + i, n - i, cr, cg, cb, dist + i, sum);
}

}  // namespace

Centroids seed_centroids(const ColorTable& t, uint64_t k, uint64_t seed, const VectorSets& sets) {
  const uint64_t n = t.point_color.size();
  SeededGenerator rng(seed);
  Centroids c;
  c.r.reserve(k);
  c.g.reserve(k);
  c.b.reserve(k);
  auto add_point = [&](uint64_t i) {
    const uint32_t p = t.rgb[i];
    c.r.push_back(float(p & 0xFF));
    c.g.push_back(float((p >> 8) & 0xFF));
    c.b.push_back(float((p >> 16) & 0xFF));
  };
  add_point(rng.pick_uniform(n));

  // Each seeding step lowers the distances and adds them up in point order in the same pass; only the
  // running total at each block's end is kept. The pick then finds its
  // block from those totals and adds that block up once more, in the same order, to find the point.
  constexpr size_t BLOCK = 2048;
  const size_t blocks = (n + BLOCK - 1) / BLOCK;
  BigVector<float> dist(k > 1 ? n : 0, FLT_MAX);
  std::vector<float> block_end(k > 1 ? blocks : 0);
  const PackedRgb* rgb = t.rgb;
  bool all_zero = false;  // once every distance is 0 it stays 0: the remaining picks are uniform
  for (uint64_t step = 1; step < k; ++step) {
    if (!all_zero) {
      const size_t last = c.size() - 1;
      const float cr = c.r[last], cg = c.g[last], cb = c.b[last];
      float* d = dist.data();
      float sum = 0.0f;
      for (size_t blk = 0; blk < blocks; ++blk) {
        const size_t s0 = blk * BLOCK, s1 = std::min<size_t>(n, s0 + BLOCK);
        sum = sets.avx2 ? lower_and_add_avx2(rgb + s0, s1 - s0, cr, cg, cb, d + s0, sum)
                        : lower_and_add_base(rgb + s0, s1 - s0, cr, cg, cb, d + s0, sum);
        block_end[blk] = sum;
      }
      if (sum > 0.0f) {
        const float x = rng.weighted_threshold(sum);
        // First point whose running total exceeds x (one exists: x < sum).
        const size_t blk = size_t(std::upper_bound(block_end.begin(), block_end.end(), x) - block_end.begin());
        float run = blk == 0 ? 0.0f : block_end[blk - 1];
        size_t i = blk * BLOCK;
        const size_t s1 = std::min<size_t>(n, i + BLOCK);
        for (; i + 1 < s1; ++i) {
          run = run + d[i];
          if (run > x) break;
        }
        add_point(i);
        continue;
      }
      all_zero = true;
    }
    add_point(rng.pick_uniform(n));
  }
  return c;
}

}  // namespace tessary::dot_smither::kmeans
