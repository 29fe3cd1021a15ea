// Seeding: the first centroids, drawn from the points with the seeded generator; the distance of each
// point to its nearest centroid so far is kept and lowered with each new centroid.
//
// Every seeding distance is an integer (points and seeding centroids are byte values), so the
// single-precision running sum of a pass only ever holds integers, and each of its adds rounds by a
// rule on integers: exact up to 2^24, above that to the nearest multiple of the sum's unit, ties to an
// even multiple. The sums are taken in those terms, 16 points at a time and put together 64 at a time
// (see ChunkSums in kmeans.h), which gives the chain of single-precision adds bit for bit without
// waiting on each add. A group of 16 points whose colours all lie provably no nearer to the new
// centroid than their distances so far (its colour box against its largest distance) is not visited:
// its distances and its sums stay those of the pass before.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cfloat>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither::kmeans {

namespace {

// dist[i] = min(dist[i], distance of point i to (cr, cg, cb)) for the n points; gives the largest
// distance after that.
float lower_base(const PackedRgb* rgb, size_t n, float cr, float cg, float cb, float* dist) {
  float top = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = rgb[i];
    const float d = squared_distance(BYTE_FLOAT.v[p & 0xFF], BYTE_FLOAT.v[(p >> 8) & 0xFF],
                                     BYTE_FLOAT.v[(p >> 16) & 0xFF], cr, cg, cb);
    if (dist[i] > d) dist[i] = d;
    top = std::max(top, dist[i]);
  }
  return top;
}

float add_up(const float* dist, size_t n, float sum) {
  for (size_t i = 0; i < n; ++i) sum = sum + dist[i];
  return sum;
}

// The boxes of the groups' colours, one plane per bound: least red, green, blue, then greatest.
struct GroupBoxes {
  std::vector<uint8_t> planes;
  size_t groups;
  const uint8_t* plane(int i) const { return planes.data() + size_t(i) * groups; }
};

// Each group's box: the least and greatest red, green and blue of its points.
void fill_group_boxes_base(const PackedRgb* rgb, GroupBoxes& box) {
  for (size_t q = 0; q < box.groups; ++q) {
    uint8_t l[3] = {255, 255, 255}, h[3] = {0, 0, 0};
    for (size_t i = q * SEED_GROUP; i < (q + 1) * SEED_GROUP; ++i) {
      const uint32_t p = rgb[i];
      for (int ch = 0; ch < 3; ++ch) {
        const uint8_t v = uint8_t(p >> (8 * ch));
        l[ch] = std::min(l[ch], v);
        h[ch] = std::max(h[ch], v);
      }
    }
    for (int ch = 0; ch < 3; ++ch) {
      box.planes[size_t(ch) * box.groups + q] = l[ch];
      box.planes[size_t(ch + 3) * box.groups + q] = h[ch];
    }
  }
}

// The same, the bytes of sixteen points taken at once and folded down to one word.
__attribute__((target("avx2"))) void fill_group_boxes_avx2(const PackedRgb* rgb, GroupBoxes& box) {
  for (size_t q = 0; q < box.groups; ++q) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb + q * SEED_GROUP));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb + q * SEED_GROUP + 8));
    const __m256i lo8 = _mm256_min_epu8(a, b), hi8 = _mm256_max_epu8(a, b);
    __m128i lo = _mm_min_epu8(_mm256_castsi256_si128(lo8), _mm256_extracti128_si256(lo8, 1));
    __m128i hi = _mm_max_epu8(_mm256_castsi256_si128(hi8), _mm256_extracti128_si256(hi8, 1));
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, 0x4E));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, 0x4E));
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, 0xB1));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, 0xB1));
    const uint32_t l = uint32_t(_mm_cvtsi128_si32(lo)), h = uint32_t(_mm_cvtsi128_si32(hi));
    for (int ch = 0; ch < 3; ++ch) {
      box.planes[size_t(ch) * box.groups + q] = uint8_t(l >> (8 * ch));
      box.planes[size_t(ch + 3) * box.groups + q] = uint8_t(h >> (8 * ch));
    }
  }
  _mm256_zeroupper();
}

// Bits of the groups g0 .. g0 + count (at most 64) that may hold a point nearer to the centroid
// (r, g, b) than its distance so far: the least squared distance from the centroid to the group's box
// is below the group's largest distance. Exact integer arithmetic.
uint64_t groups_to_lower_base(const GroupBoxes& box, const int32_t* top, size_t g0, size_t count, int32_t r, int32_t g,
                              int32_t b) {
  auto gap = [](int32_t c, int32_t l, int32_t h) { return std::max(l - c, 0) + std::max(c - h, 0); };
  uint64_t bits = 0;
  for (size_t j = 0; j < count; ++j) {
    const size_t q = g0 + j;
    const int32_t dr = gap(r, box.plane(0)[q], box.plane(3)[q]), dg = gap(g, box.plane(1)[q], box.plane(4)[q]),
                  db = gap(b, box.plane(2)[q], box.plane(5)[q]);
    bits |= uint64_t(dr * dr + dg * dg + db * db < top[q]) << j;
  }
  return bits;
}

__attribute__((target("avx2"))) inline __m256i box_bytes(const GroupBoxes& box, int plane, size_t q) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(box.plane(plane) + q)));
}

// The distance from c to [low, high] on one axis: low - c below it, c - high above it, else 0.
__attribute__((target("avx2"))) inline __m256i box_gap(__m256i c, __m256i low, __m256i high) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_add_epi32(_mm256_max_epi32(_mm256_sub_epi32(low, c), zero),
                          _mm256_max_epi32(_mm256_sub_epi32(c, high), zero));
}

__attribute__((target("avx2"))) uint64_t groups_to_lower_avx2(const GroupBoxes& box, const int32_t* top, size_t g0,
                                                              size_t count, int32_t r, int32_t g, int32_t b) {
  const __m256i vr = _mm256_set1_epi32(r), vg = _mm256_set1_epi32(g), vb = _mm256_set1_epi32(b);
  uint64_t bits = 0;
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const size_t q = g0 + j;
    const __m256i dr = box_gap(vr, box_bytes(box, 0, q), box_bytes(box, 3, q));
    const __m256i dg = box_gap(vg, box_bytes(box, 1, q), box_bytes(box, 4, q));
    const __m256i db = box_gap(vb, box_bytes(box, 2, q), box_bytes(box, 5, q));
    const __m256i d = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dr, dr), _mm256_mullo_epi32(dg, dg)),
                                       _mm256_mullo_epi32(db, db));
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + q));
    bits |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(t, d))))) << j;
  }
  _mm256_zeroupper();
  if (j < count) bits |= groups_to_lower_base(box, top, g0 + j, count - j, r, g, b) << j;
  return bits;
}

// The segmented parity scan shared by both forms, over `width` distances: given the units w of the
// distances (their sum), which of them are ties and which are odd, the two outcomes.
inline ChunkSums finish_sums(uint32_t sum, uint64_t ties, uint64_t odd, int shift, unsigned width) {
  // Parity of the total, in units, after each distance: a tie leaves an even multiple; any other
  // distance flips it when its units are odd. Within the run, `val` is that parity counted from the
  // last tie at or before each position, `flag` whether there is one; before the first tie the
  // parity the run started with still counts.
  uint64_t val = odd & ~ties, flag = ties;
  for (unsigned k = 1; k < width; k <<= 1) {
    val ^= (val << k) & ~flag;
    flag |= flag << k;
  }
  const uint64_t after0 = val, after1 = val ^ ~flag;  // parity after each distance, start even / odd
  const uint64_t before0 = after0 << 1, before1 = (after1 << 1) | 1;
  // A tie with units w adds w - (parity before it xor (w & 1)).
  ChunkSums s;
  s.units[0] = sum - uint32_t(std::popcount(ties & (before0 ^ odd)));
  s.units[1] = sum - uint32_t(std::popcount(ties & (before1 ^ odd)));
  s.shift = shift;
  return s;
}

ChunkSums group_sums_base(const float* dist, int shift) {
  const uint32_t half = shift ? 1u << (shift - 1) : 0u, low = (1u << shift) - 1;
  uint32_t sum = 0;
  uint64_t ties = 0, odd = 0;
  for (size_t i = 0; i < SEED_GROUP; ++i) {
    const uint32_t d = uint32_t(dist[i]);
    const uint32_t w = (d + half) >> shift;
    sum += w;
    ties |= uint64_t(shift != 0 && (d & low) == half) << i;
    odd |= uint64_t(w & 1) << i;
  }
  return finish_sums(sum, ties, odd, shift, SEED_GROUP);
}

__attribute__((target("avx2"))) inline uint64_t sign_bits(__m256i v) {
  return uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(v))));
}

// The sums of a group from its distances as integers, eight in each register.
__attribute__((target("avx2,popcnt"))) inline ChunkSums group_sums_of(__m256i d0, __m256i d1, int shift) {
  const __m256i half = _mm256_set1_epi32(shift ? int32_t(1u << (shift - 1)) : 0);
  const __m256i low = _mm256_set1_epi32(int32_t((1u << shift) - 1));
  // Without a shift nothing rounds: no tie can match.
  const __m256i tie_at = shift ? half : _mm256_set1_epi32(-1);
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m256i w0 = _mm256_srl_epi32(_mm256_add_epi32(d0, half), count);
  const __m256i w1 = _mm256_srl_epi32(_mm256_add_epi32(d1, half), count);
  const uint64_t ties = sign_bits(_mm256_cmpeq_epi32(_mm256_and_si256(d0, low), tie_at)) |
                        sign_bits(_mm256_cmpeq_epi32(_mm256_and_si256(d1, low), tie_at)) << 8;
  const uint64_t odd = sign_bits(_mm256_slli_epi32(w0, 31)) | sign_bits(_mm256_slli_epi32(w1, 31)) << 8;
  const __m256i acc = _mm256_add_epi32(w0, w1);
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return finish_sums(uint32_t(_mm_cvtsi128_si32(s)), ties, odd, shift, SEED_GROUP);
}

__attribute__((target("avx2,popcnt"))) ChunkSums group_sums_avx2(const float* dist, int shift) {
  const ChunkSums r =
      group_sums_of(_mm256_cvttps_epi32(_mm256_loadu_ps(dist)), _mm256_cvttps_epi32(_mm256_loadu_ps(dist + 8)), shift);
  _mm256_zeroupper();
  return r;
}

// A group's distances lowered, and its sums at the given unit taken from them; gives their largest.
int32_t lower_group_base(const PackedRgb* rgb, float cr, float cg, float cb, float* dist, int shift, ChunkSums& sums) {
  const float top = lower_base(rgb, SEED_GROUP, cr, cg, cb, dist);
  sums = group_sums_base(dist, shift);
  return int32_t(top);
}

// The same, eight points at a time; each lane does exactly the scalar operations.
__attribute__((target("avx2,popcnt"))) int32_t lower_group_avx2(const PackedRgb* rgb, float cr, float cg, float cb,
                                                                float* dist, int shift, ChunkSums& sums) {
  const __m256 vr = _mm256_set1_ps(cr), vg = _mm256_set1_ps(cg), vb = _mm256_set1_ps(cb);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  __m256 low[2];
  for (size_t h = 0; h < 2; ++h) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb + 8 * h));
    const __m256 pr = _mm256_cvtepi32_ps(_mm256_and_si256(p, byte));
    const __m256 pg = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte));
    const __m256 pb = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
    const __m256 dr = _mm256_sub_ps(pr, vr), dg = _mm256_sub_ps(pg, vg), db = _mm256_sub_ps(pb, vb);
    const __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg)), _mm256_mul_ps(db, db));
    const __m256 old = _mm256_loadu_ps(dist + 8 * h);
    // old > d takes d; otherwise old stays (as the scalar form)
    low[h] = _mm256_blendv_ps(old, d, _mm256_cmp_ps(old, d, _CMP_GT_OQ));
    _mm256_storeu_ps(dist + 8 * h, low[h]);
  }
  const __m256 top = _mm256_max_ps(low[0], low[1]);
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(top), _mm256_extractf128_ps(top, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  sums = group_sums_of(_mm256_cvttps_epi32(low[0]), _mm256_cvttps_epi32(low[1]), shift);
  const int32_t r = int32_t(_mm_cvtss_f32(m));
  _mm256_zeroupper();
  return r;
}

}  // namespace

ChunkSums group_sums(const float* dist, int shift, bool avx2) {
  return avx2 ? group_sums_avx2(dist, shift) : group_sums_base(dist, shift);
}

ChunkSums chunk_sums(const float* dist, int shift, bool avx2) {
  ChunkSums groups[SEED_CHUNK / SEED_GROUP];
  for (size_t j = 0; j < SEED_CHUNK / SEED_GROUP; ++j) groups[j] = group_sums(dist + j * SEED_GROUP, shift, avx2);
  return chunk_of_groups(groups);
}

Centroids seed_centroids(const ColorTable& t, uint64_t k, uint64_t seed, const VectorSets& sets) {
  const uint64_t n = t.point_color.size();
  SeededGenerator rng(seed);
  Centroids c;
  c.r.reserve(k);
  c.g.reserve(k);
  c.b.reserve(k);
  std::vector<uint32_t> picked;  // the seeding centroids as byte values
  auto add_point = [&](uint64_t i) {
    const uint32_t p = t.rgb[i];
    c.r.push_back(float(p & 0xFF));
    c.g.push_back(float((p >> 8) & 0xFF));
    c.b.push_back(float((p >> 16) & 0xFF));
    picked.push_back(p);
  };
  add_point(rng.pick_uniform(n));
  if (k <= 1) return c;

  // Each pass lowers the distances and adds them up in point order; only the running total at each
  // block's end is kept. The pick then finds its block from those totals and adds that block up once
  // more, in the same order, to find the point. A block is a whole number of chunks; the points after
  // the last whole chunk are taken one by one.
  constexpr size_t BLOCK = 2048, BLOCK_GROUPS = BLOCK / SEED_GROUP, GROUPS_PER_CHUNK = SEED_CHUNK / SEED_GROUP;
  static_assert(BLOCK % SEED_CHUNK == 0 && BLOCK_GROUPS == 128);
  const size_t blocks = (n + BLOCK - 1) / BLOCK, chunks = n / SEED_CHUNK, groups = chunks * GROUPS_PER_CHUNK;
  BigVector<float> dist(n, FLT_MAX);
  std::vector<float> block_end(blocks);
  const PackedRgb* rgb = t.rgb;
  // Per group: the box of its colours, the largest of its distances and its sums as last taken; per
  // chunk: the sums of its groups one after another.
  GroupBoxes box{std::vector<uint8_t>(6 * groups), groups};
  std::vector<int32_t> top(groups, INT32_MAX);
  std::vector<ChunkSums> group_sum(groups, ChunkSums{{0, 0}, -1}), chunk_sum(chunks, ChunkSums{{0, 0}, -1});
  const bool avx2 = sets.avx2 && sets.popcnt;
  if (avx2) {
    fill_group_boxes_avx2(rgb, box);
  } else {
    fill_group_boxes_base(rgb, box);
  }
  bool all_zero = false;  // once every distance is 0 it stays 0: the remaining picks are uniform
  for (uint64_t step = 1; step < k; ++step) {
    if (!all_zero) {
      const uint32_t p = picked.back();
      const int32_t ir = int32_t(p & 0xFF), ig = int32_t((p >> 8) & 0xFF), ib = int32_t((p >> 16) & 0xFF);
      const float cr = float(ir), cg = float(ig), cb = float(ib);
      float* d = dist.data();
      // The groups of a block that may come nearer, as bits; those of the next block are found, and
      // their points fetched, while this block is lowered and added up.
      struct Bits {
        uint64_t w[2];
      };
      auto groups_to_lower = [&](size_t blk) {
        const size_t g0 = blk * BLOCK_GROUPS, g1 = std::min(groups, g0 + BLOCK_GROUPS);
        Bits bits{{0, 0}};
        for (size_t h = 0; h < 2 && g0 + 64 * h < g1; ++h) {
          const size_t from = g0 + 64 * h, count = std::min<size_t>(64, g1 - from);
          bits.w[h] = avx2 ? groups_to_lower_avx2(box, top.data(), from, count, ir, ig, ib)
                           : groups_to_lower_base(box, top.data(), from, count, ir, ig, ib);
          for (uint64_t m = bits.w[h]; m; m &= m - 1) {
            const size_t i = (from + size_t(std::countr_zero(m))) * SEED_GROUP;
            __builtin_prefetch(rgb + i);
            __builtin_prefetch(rgb + i + SEED_GROUP - 1);
            __builtin_prefetch(d + i, 1);  // a line of its own when the distances are large enough to matter
          }
        }
        return bits;
      };
      // The running total as an integer, and the unit it rounds to: 2^shift, for totals below
      // 2^(24 + shift).
      uint64_t total = 0;
      int shift = 0;
      Bits next_bits = groups_to_lower(0);
      for (size_t blk = 0; blk < blocks; ++blk) {
        const size_t s0 = blk * BLOCK, s1 = std::min<size_t>(n, s0 + BLOCK);
        const size_t q0 = s0 / SEED_CHUNK, q1 = s1 / SEED_CHUNK, g0 = blk * BLOCK_GROUPS;
        const Bits bits = next_bits;
        if (blk + 1 < blocks) next_bits = groups_to_lower(blk + 1);
        // Lowered groups take their sums now, while their distances are at hand, at the unit of the
        // block's start, which is nearly always that of their chunk; their chunks take theirs anew.
        uint32_t changed = 0;  // by chunk of the block
        for (size_t h = 0; h < 2; ++h) {
          for (uint64_t m = bits.w[h]; m; m &= m - 1) {
            const size_t j = 64 * h + size_t(std::countr_zero(m)), g = g0 + j;
            const PackedRgb* pr = rgb + g * SEED_GROUP;
            float* pd = d + g * SEED_GROUP;
            top[g] = avx2 ? lower_group_avx2(pr, cr, cg, cb, pd, shift, group_sum[g])
                          : lower_group_base(pr, cr, cg, cb, pd, shift, group_sum[g]);
            changed |= uint32_t(1) << (j / GROUPS_PER_CHUNK);
          }
        }
        for (uint32_t m = changed; m; m &= m - 1) chunk_sum[q0 + size_t(std::countr_zero(m))].shift = -1;
        for (size_t q = q0; q < q1; ++q) {
          if (chunk_sum[q].shift != shift) {
            ChunkSums* gs = &group_sum[q * GROUPS_PER_CHUNK];
            for (size_t j = 0; j < GROUPS_PER_CHUNK; ++j) {
              if (gs[j].shift != shift) gs[j] = group_sums(d + (q * GROUPS_PER_CHUNK + j) * SEED_GROUP, shift, avx2);
            }
            chunk_sum[q] = chunk_of_groups(gs);
          }
          if (!add_chunk(total, shift, chunk_sum[q])) {
            // The total reaches the next power of two inside this chunk, where the unit doubles: this
            // chunk is added one by one.
            total = uint64_t(add_up(d + q * SEED_CHUNK, SEED_CHUNK, float(total)));
            shift = total_shift(total);
          }
        }
        if (q1 * SEED_CHUNK < s1) {
          const size_t i0 = q1 * SEED_CHUNK;
          lower_base(rgb + i0, s1 - i0, cr, cg, cb, d + i0);
          total = uint64_t(add_up(d + i0, s1 - i0, float(total)));
          shift = total_shift(total);
        }
        block_end[blk] = float(total);
      }
      const float sum = float(total);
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
