// Nearest-centroid search, once per distinct colour: the colour cube is walked box by box (coarse,
// middle, fine), each box keeps only the centroids that can be nearest for some colour in it, and its
// colours are tried against those few.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither::kmeans {

namespace {

struct Box {
  float lo[3], hi[3];  // integer bounds of the box, inclusive
};
// The box of side 2^(shift / 3) that holds the colours of keys with the same bits from `shift` up.
Box box_of(uint32_t key, unsigned shift) {
  const uint32_t side = 1u << (shift / 3);
  const uint32_t k = key & ~((1u << shift) - 1);
  const uint32_t c[3] = {key_r(k), key_g(k), key_b(k)};
  Box box;
  for (int a = 0; a < 3; ++a) {
    box.lo[a] = float(c[a]);
    box.hi[a] = float(c[a] + side - 1);
  }
  return box;
}

// Squared distance bounds, in double, from centroid c to any point of the box.
inline void box_bounds(const Box& box, const float* c, double& lower, double& upper) {
  lower = 0;
  upper = 0;
  for (int a = 0; a < 3; ++a) {
    const double v = c[a], lo = box.lo[a], hi = box.hi[a];
    const double below = lo - v, above = v - hi;
    const double gap = below > 0 ? below : above > 0 ? above : 0.0;
    lower += gap * gap;
    const double far = std::max(std::abs(v - lo), std::abs(v - hi));
    upper += far * far;
  }
}

// A centroid whose lower bound exceeds the best upper bound by this factor is farther, after rounding,
// than the nearest centroid of every point of the box: the single-precision distance of integer colours
// to centroids in range is within a relative 6 * 2^-24 of the exact one.
constexpr double BOUND_SLACK = 1.0 + 1e-4;

// out = the entries of `from` whose lower bound is within the limit, in their order. Every entry is
// written and the end moves on only past those kept: no branch on the bounds.
void keep_within(double limit, const std::vector<uint32_t>& from, const std::vector<double>& lower,
                 std::vector<uint32_t>& out) {
  out.resize(from.size());
  size_t kept = 0;
  for (size_t q = 0; q < from.size(); ++q) {
    out[kept] = from[q];
    kept += lower[q] <= limit;
  }
  out.resize(kept);
}

// lower[q] for the entries q0 onwards of `from`; gives the least of `best_upper` and their upper bounds.
double bounds_from(const Box& box, const Centroids& c, const std::vector<uint32_t>& from, size_t q0,
                   std::vector<double>& lower, double best_upper) {
  for (size_t q = q0; q < from.size(); ++q) {
    const uint32_t j = from[q];
    const float v[3] = {c.r[j], c.g[j], c.b[j]};
    double lo, up;
    box_bounds(box, v, lo, up);
    lower[q] = lo;
    best_upper = std::min(best_upper, up);
  }
  return best_upper;
}

// Keeps from `from` the centroids that can be nearest for some colour of the box, in index order.
void box_candidates(const Box& box, const Centroids& c, const std::vector<uint32_t>& from, std::vector<uint32_t>& out,
                    std::vector<double>& lower) {
  lower.resize(from.size());
  const double best_upper = bounds_from(box, c, from, 0, lower, INFINITY);
  keep_within(best_upper * BOUND_SLACK * BOUND_SLACK, from, lower, out);
}

// Centroids widened to double once per search, for the bounds taken four at a time.
struct WideCentroids {
  std::vector<double> r, g, b;
};

// The same candidates, the bounds of four centroids at a time; each lane does exactly the scalar
// operations of box_bounds, and the least upper bound is the same whatever the order it is found in.
__attribute__((target("avx2"))) void box_candidates_avx2(const Box& box, const Centroids& c, const WideCentroids& w,
                                                         const std::vector<uint32_t>& from, std::vector<uint32_t>& out,
                                                         std::vector<double>& lower) {
  const size_t n = from.size();
  lower.resize(n);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d lo[3] = {_mm256_set1_pd(box.lo[0]), _mm256_set1_pd(box.lo[1]), _mm256_set1_pd(box.lo[2])};
  const __m256d hi[3] = {_mm256_set1_pd(box.hi[0]), _mm256_set1_pd(box.hi[1]), _mm256_set1_pd(box.hi[2])};
  const double* wide[3] = {w.r.data(), w.g.data(), w.b.data()};
  __m256d best4 = _mm256_set1_pd(INFINITY);
  size_t q = 0;
  for (; q + 4 <= n; q += 4) {
    const __m128i idx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from.data() + q));
    __m256d low = zero, up = zero;
    for (int a = 0; a < 3; ++a) {
      const __m256d v = _mm256_mask_i32gather_pd(zero, wide[a], idx, every, 8);
      const __m256d below = _mm256_sub_pd(lo[a], v), above = _mm256_sub_pd(v, hi[a]);
      const __m256d above_gap = _mm256_blendv_pd(zero, above, _mm256_cmp_pd(above, zero, _CMP_GT_OQ));
      const __m256d gap = _mm256_blendv_pd(above_gap, below, _mm256_cmp_pd(below, zero, _CMP_GT_OQ));
      low = _mm256_add_pd(low, _mm256_mul_pd(gap, gap));
      const __m256d far = _mm256_max_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(v, lo[a])),
                                        _mm256_andnot_pd(sign, _mm256_sub_pd(v, hi[a])));
      up = _mm256_add_pd(up, _mm256_mul_pd(far, far));
    }
    _mm256_storeu_pd(lower.data() + q, low);
    best4 = _mm256_min_pd(best4, up);
  }
  alignas(32) double b4[4];
  _mm256_store_pd(b4, best4);
  _mm256_zeroupper();
  const double best_upper =
      bounds_from(box, c, from, q, lower, std::min(std::min(b4[0], b4[1]), std::min(b4[2], b4[3])));
  keep_within(best_upper * BOUND_SLACK * BOUND_SLACK, from, lower, out);
}

void candidates(const Box& box, const Centroids& c, const WideCentroids* w, const std::vector<uint32_t>& from,
                std::vector<uint32_t>& out, std::vector<double>& lower) {
  if (w)
    box_candidates_avx2(box, c, *w, from, out, lower);
  else
    box_candidates(box, c, from, out, lower);
}

// Nearest of the candidates for the colours q0 .. q1-1 of one fine box (box-key order).
template <class Idx>
void nearest_in_box_base(const ColorTable& t, const Centroids& c, const uint32_t* cand, size_t nc, uint32_t q0,
                         uint32_t q1, Idx* best) {
  for (uint32_t q = q0; q < q1; ++q) {
    const uint32_t p = t.id_rgb[q];
    const float pr = BYTE_FLOAT.v[p & 0xFF], pg = BYTE_FLOAT.v[(p >> 8) & 0xFF], pb = BYTE_FLOAT.v[p >> 16];
    uint32_t bj = cand[0];
    float bd = squared_distance(pr, pg, pb, c.r[bj], c.g[bj], c.b[bj]);
    for (size_t i = 1; i < nc; ++i) {
      const uint32_t j = cand[i];
      const float d = squared_distance(pr, pg, pb, c.r[j], c.g[j], c.b[j]);
      if (d < bd) {
        bd = d;
        bj = j;
      }
    }
    best[q] = Idx(bj);
  }
}

// One channel of eight packed colours as reals.
__attribute__((target("avx2"))) inline __m256 channel_avx2(__m256i rgb, int shift) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(rgb, shift), _mm256_set1_epi32(0xFF)));
}

__attribute__((target("avx2"))) inline __m256 distance_avx2(__m256 pr, __m256 pg, __m256 pb, float cr, float cg,
                                                            float cb) {
  const __m256 dr = _mm256_sub_ps(pr, _mm256_set1_ps(cr));
  const __m256 dg = _mm256_sub_ps(pg, _mm256_set1_ps(cg));
  const __m256 db = _mm256_sub_ps(pb, _mm256_set1_ps(cb));
  const __m256 d = _mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg));
  return _mm256_add_ps(d, _mm256_mul_ps(db, db));
}

// The same, eight colours at a time; each lane does exactly the scalar operations.
template <class Idx>
__attribute__((target("avx2"))) void nearest_in_box_avx2(const ColorTable& t, const Centroids& c, const uint32_t* cand,
                                                         size_t nc, uint32_t q0, uint32_t q1, Idx* best) {
  uint32_t q = q0;
  for (; q + 8 <= q1; q += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.id_rgb.data() + q));
    const __m256 pr = channel_avx2(p, 0), pg = channel_avx2(p, 8), pb = channel_avx2(p, 16);
    __m256 bd = distance_avx2(pr, pg, pb, c.r[cand[0]], c.g[cand[0]], c.b[cand[0]]);
    __m256i bj = _mm256_set1_epi32(int32_t(cand[0]));
    for (size_t i = 1; i < nc; ++i) {
      const uint32_t j = cand[i];
      const __m256 d = distance_avx2(pr, pg, pb, c.r[j], c.g[j], c.b[j]);
      const __m256 lt = _mm256_cmp_ps(d, bd, _CMP_LT_OQ);
      bd = _mm256_blendv_ps(bd, d, lt);
      bj = _mm256_castps_si256(
          _mm256_blendv_ps(_mm256_castsi256_ps(bj), _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(j))), lt));
    }
    alignas(32) uint32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), bj);
    for (int l = 0; l < 8; ++l) best[q + l] = Idx(out[l]);
  }
  // Leave no dirty upper register halves behind for the SSE code that follows.
  _mm256_zeroupper();
  nearest_in_box_base(t, c, cand, nc, q, q1, best);
}

// Nearest of the candidates for the colours q0 .. q1-1 of one box; a lone candidate is every colour's.
template <class Idx>
void nearest_in_box(const ColorTable& t, const Centroids& c, const std::vector<uint32_t>& cand, uint32_t q0,
                    uint32_t q1, Idx* best, bool avx2) {
  if (cand.size() == 1)
    std::fill(best + q0, best + q1, Idx(cand[0]));
  else if (avx2)
    nearest_in_box_avx2(t, c, cand.data(), cand.size(), q0, q1, best);
  else
    nearest_in_box_base(t, c, cand.data(), cand.size(), q0, q1, best);
}

}  // namespace

template <class Idx>
void assign_nearest(const ColorTable& t, const Centroids& c, BigVector<Idx>& best, bool avx2) {
  best.resize(t.size());
  std::vector<uint32_t> all(c.size());
  for (uint32_t j = 0; j < c.size(); ++j) all[j] = j;
  std::vector<uint32_t> coarse, mid, fine;
  std::vector<double> scratch;
  WideCentroids wide;
  if (avx2) {
    wide.r.assign(c.r.begin(), c.r.end());
    wide.g.assign(c.g.begin(), c.g.end());
    wide.b.assign(c.b.begin(), c.b.end());
  }
  const WideCentroids* w = avx2 ? &wide : nullptr;
  constexpr uint32_t PER_BOX = 8;  // each level splits a box into 8
  constexpr size_t FEW_CANDIDATES = 4;
  for (uint32_t cb = 0; cb < (KEY_SPACE >> COARSE_SHIFT); ++cb) {
    const uint32_t f0 = cb * PER_BOX * PER_BOX;
    if (t.fine_start[f0] == t.fine_start[f0 + PER_BOX * PER_BOX]) continue;
    candidates(box_of(cb << COARSE_SHIFT, COARSE_SHIFT), c, w, all, coarse, scratch);
    for (uint32_t mb = cb * PER_BOX; mb < (cb + 1) * PER_BOX; ++mb) {
      const uint32_t m0 = mb * PER_BOX;
      if (t.fine_start[m0] == t.fine_start[m0 + PER_BOX]) continue;
      candidates(box_of(mb << MID_SHIFT, MID_SHIFT), c, w, coarse, mid, scratch);
      if (mid.size() <= FEW_CANDIDATES) {
        // Narrowing further would cost more than trying these few on every colour of the box.
        const uint32_t q0 = t.fine_start[m0], q1 = t.fine_start[m0 + PER_BOX];
        nearest_in_box(t, c, mid, q0, q1, best.data(), avx2);
        continue;
      }
      for (uint32_t fb = m0; fb < m0 + PER_BOX; ++fb) {
        const uint32_t q0 = t.fine_start[fb], q1 = t.fine_start[fb + 1];
        if (q0 == q1) continue;
        candidates(box_of(fb << FINE_SHIFT, FINE_SHIFT), c, w, mid, fine, scratch);
        nearest_in_box(t, c, fine, q0, q1, best.data(), avx2);
      }
    }
  }
}

template void assign_nearest<uint8_t>(const ColorTable&, const Centroids&, BigVector<uint8_t>&, bool);
template void assign_nearest<uint16_t>(const ColorTable&, const Centroids&, BigVector<uint16_t>&, bool);
template void assign_nearest<uint32_t>(const ColorTable&, const Centroids&, BigVector<uint32_t>&, bool);

}  // namespace tessary::dot_smither::kmeans
