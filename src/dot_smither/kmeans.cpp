// Colour reduction by seeded k-means, fast form. It gives exactly the images of the plain form in
// reference.cpp, at every instruction-set level:
// - equal colours always find the same nearest centroid, so the nearest-centroid searches run once per
//   distinct colour, and only over the centroids that can be nearest for some colour of a small box of
//   the colour cube (the others are provably farther, even after single-precision rounding);
// - a single-precision running sum of integers is exact while it stays within 2^24, so such sums are
//   taken in integers from the distinct colours; every other sum is still added point by point in row
//   order, several centroids at once in the lanes of vector registers;
// - each vector lane performs exactly the scalar operations, in the same order.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "dot_smither/big_buffer.h"
#include "dot_smither/engine.h"

namespace tessary::dot_smither {

namespace {
std::atomic<int> vector_limit{int(VectorLevel::Avx512)};
bool allowed(VectorLevel level) { return vector_limit.load(std::memory_order_relaxed) >= int(level); }
}  // namespace

void limit_vector_level(VectorLevel level) { vector_limit.store(int(level), std::memory_order_relaxed); }

namespace {

// The instruction sets one reduction uses, chosen once at its start.
struct VectorSets {
  bool popcnt, avx2, avx512;
};

VectorSets usable_vector_sets() {
  VectorSets sets;
  sets.popcnt = allowed(VectorLevel::Avx2) && __builtin_cpu_supports("popcnt");
  sets.avx2 = allowed(VectorLevel::Avx2) && __builtin_cpu_supports("avx2");
  sets.avx512 = allowed(VectorLevel::Avx512) && __builtin_cpu_supports("avx512f");
  return sets;
}

}  // namespace

namespace {

inline float squared_distance(float ar, float ag, float ab, float br, float bg, float bb) {
  const float dr = ar - br, dg = ag - bg, db = ab - bb;
  float d = dr * dr + dg * dg;
  d = d + db * db;
  return d;
}

// Colour key that orders the cube box by box: the top 3 bits of each channel pick one of 512 coarse
// boxes (32 values a side), the next bit one of 8 middle boxes inside it (16 a side), the next bit one of
// 8 fine boxes inside that (8 a side), the low 3 bits the colour inside the fine box.
inline uint32_t box_key(uint32_t r, uint32_t g, uint32_t b) {
  return (r >> 5) << 21 | (g >> 5) << 18 | (b >> 5) << 15 | ((r >> 4) & 1) << 14 | ((g >> 4) & 1) << 13 |
         ((b >> 4) & 1) << 12 | ((r >> 3) & 1) << 11 | ((g >> 3) & 1) << 10 | ((b >> 3) & 1) << 9 | (r & 7) << 6 |
         (g & 7) << 3 | (b & 7);
}
inline uint32_t key_r(uint32_t k) {
  return ((k >> 21) & 7) << 5 | ((k >> 14) & 1) << 4 | ((k >> 11) & 1) << 3 | ((k >> 6) & 7);
}
inline uint32_t key_g(uint32_t k) {
  return ((k >> 18) & 7) << 5 | ((k >> 13) & 1) << 4 | ((k >> 10) & 1) << 3 | ((k >> 3) & 7);
}
inline uint32_t key_b(uint32_t k) {
  return ((k >> 15) & 7) << 5 | ((k >> 12) & 1) << 4 | ((k >> 9) & 1) << 3 | (k & 7);
}
constexpr uint32_t KEY_SPACE = 1u << 24;
constexpr unsigned FINE_SHIFT = 9, MID_SHIFT = 12, COARSE_SHIFT = 15;
constexpr uint32_t FINE_BOXES = KEY_SPACE >> FINE_SHIFT;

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

// A pixel's four bytes read as one word; only the low three bytes are used.
typedef uint32_t __attribute__((may_alias)) PackedRgb;
constexpr int MAX_LANE_SLOTS = 32;

// The distinct opaque colours of an image, in box-key order (a colour's id is its position in that
// order), and per point (opaque pixel in row order) its colour and colour id.
struct ColorTable {
  BigVector<uint32_t> box_key;       // by colour id
  BigVector<uint32_t> multiplicity;  // by colour id: number of points of that colour
  BigVector<uint32_t> id_rgb;        // by colour id: red | green << 8 | blue << 16
  std::vector<uint32_t> fine_start;  // FINE_BOXES + 1 offsets into the ids
  BigVector<uint32_t> point_color;   // per point: colour id
  BigVector<uint32_t> point_rgb;     // per point: red | green << 8 | blue << 16, unless all are opaque
  const PackedRgb* rgb = nullptr;    // per point: red | green << 8 | blue << 16 (| anything << 24)
  size_t size() const { return box_key.size(); }
};

// Colour id of each point = number of present keys below its key.
template <bool HAS_POPCNT>
inline void assign_ids(const BigVector<uint64_t>& present, const BigVector<uint32_t>& rank, ColorTable& t) {
  uint32_t* ids = t.point_color.data();
  uint32_t* mult = t.multiplicity.empty() ? nullptr : t.multiplicity.data();
  const uint64_t* bits = present.data();
  const uint32_t* base = rank.data();
  const size_t n = t.point_color.size();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = ids[i];
    const uint64_t below = bits[key >> 6] & ((uint64_t(1) << (key & 63)) - 1);
    const uint32_t q = base[key >> 6] + uint32_t(HAS_POPCNT ? __builtin_popcountll(below) : std::popcount(below));
    ids[i] = q;
    if (mult) mult[q]++;
  }
}
__attribute__((target("popcnt"))) void assign_ids_popcnt(const BigVector<uint64_t>& present,
                                                         const BigVector<uint32_t>& rank, ColorTable& t) {
  assign_ids<true>(present, rank, t);
}
void assign_ids_base(const BigVector<uint64_t>& present, const BigVector<uint32_t>& rank, ColorTable& t) {
  assign_ids<false>(present, rank, t);
}

// Multiplicities and colours by id are needed only when some centroids do not get a lane of their own.
ColorTable build_color_table(const RgbaImage& image, uint64_t color_count, const VectorSets& sets) {
  ColorTable t;
  const uint64_t pixels = uint64_t(image.width) * image.height;
  uint64_t points = 0;
  for (uint64_t i = 0; i < pixels; ++i) points += image.pixels[4 * i + 3] != 0;
  t.point_color.resize(points);
  // Without transparent pixels the points are the pixels, and their colours are read in place.
  const bool all_opaque = points == pixels;
  const bool counted = std::min<uint64_t>(color_count, points) > uint64_t(MAX_LANE_SLOTS);
  if (!all_opaque) t.point_rgb.resize(points);
  BigVector<uint64_t> present(KEY_SPACE / 64, 0);
  uint64_t point = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels.data() + 4 * i;
    if (p[3] == 0) continue;
    const uint32_t key = box_key(p[0], p[1], p[2]);
    present[key >> 6] |= uint64_t(1) << (key & 63);
    t.point_color[point] = key;  // the key for now; its id below
    if (!all_opaque) t.point_rgb[point] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    ++point;
  }
  BigVector<uint32_t> rank(present.size());
  uint32_t count = 0;
  for (size_t w = 0; w < present.size(); ++w) {
    rank[w] = count;
    count += uint32_t(std::popcount(present[w]));
  }
  t.box_key.resize(count);
  if (counted) t.id_rgb.resize(count);
  t.fine_start.assign(FINE_BOXES + 1, 0);
  for (size_t w = 0; w < present.size(); ++w) {
    uint64_t bits = present[w];
    uint32_t q = rank[w];
    while (bits) {
      const unsigned bit = unsigned(std::countr_zero(bits));
      bits &= bits - 1;
      const uint32_t key = uint32_t(w * 64 + bit);
      if (counted) t.id_rgb[q] = key_r(key) | key_g(key) << 8 | key_b(key) << 16;
      t.box_key[q++] = key;
      t.fine_start[(key >> FINE_SHIFT) + 1]++;
    }
  }
  for (uint32_t f = 0; f < FINE_BOXES; ++f) t.fine_start[f + 1] += t.fine_start[f];
  if (counted) t.multiplicity.assign(count, 0);
  t.rgb = all_opaque ? reinterpret_cast<const PackedRgb*>(image.pixels.data()) : t.point_rgb.data();
  if (sets.popcnt)
    assign_ids_popcnt(present, rank, t);
  else
    assign_ids_base(present, rank, t);
  return t;
}

struct Centroids {
  std::vector<float> r, g, b;
  size_t size() const { return r.size(); }
};

// Keeps from `from` the centroids that can be nearest for some colour of the box, in index order.
void box_candidates(const Box& box, const Centroids& c, const std::vector<uint32_t>& from, std::vector<uint32_t>& out,
                    std::vector<double>& lower) {
  double best_upper = INFINITY;
  lower.resize(from.size());
  for (size_t q = 0; q < from.size(); ++q) {
    const uint32_t j = from[q];
    const float v[3] = {c.r[j], c.g[j], c.b[j]};
    double lo, up;
    box_bounds(box, v, lo, up);
    lower[q] = lo;
    best_upper = std::min(best_upper, up);
  }
  const double limit = best_upper * BOUND_SLACK * BOUND_SLACK;
  out.clear();
  for (size_t q = 0; q < from.size(); ++q) {
    if (lower[q] <= limit) out.push_back(from[q]);
  }
}

// Nearest of the candidates for the colours q0 .. q1-1 of one fine box (box-key order).
template <class Idx>
void nearest_in_box_base(const ColorTable& t, const Centroids& c, const uint32_t* cand, size_t nc, uint32_t q0,
                         uint32_t q1, Idx* best) {
  for (uint32_t q = q0; q < q1; ++q) {
    const uint32_t key = t.box_key[q];
    const float pr = float(key_r(key)), pg = float(key_g(key)), pb = float(key_b(key));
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

__attribute__((target("avx2"))) inline __m256 key_channel_avx2(__m256i k, int hi, int b4, int b3, int lo) {
  const __m256i seven = _mm256_set1_epi32(7), one = _mm256_set1_epi32(1);
  __m256i v = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(k, hi), seven), 5);
  v = _mm256_or_si256(v, _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(k, b4), one), 4));
  v = _mm256_or_si256(v, _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(k, b3), one), 3));
  v = _mm256_or_si256(v, _mm256_and_si256(_mm256_srli_epi32(k, lo), seven));
  return _mm256_cvtepi32_ps(v);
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
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.box_key.data() + q));
    const __m256 pr = key_channel_avx2(k, 21, 14, 11, 6), pg = key_channel_avx2(k, 18, 13, 10, 3),
                 pb = key_channel_avx2(k, 15, 12, 9, 0);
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

// best[u] = index of the nearest centroid of distinct colour u, the lowest index among equals.
template <class Idx>
void assign_nearest(const ColorTable& t, const Centroids& c, BigVector<Idx>& best, bool avx2) {
  best.resize(t.size());
  std::vector<uint32_t> all(c.size());
  for (uint32_t j = 0; j < c.size(); ++j) all[j] = j;
  std::vector<uint32_t> coarse, mid, fine;
  std::vector<double> scratch;
  constexpr uint32_t PER_BOX = 8;  // each level splits a box into 8
  constexpr size_t FEW_CANDIDATES = 4;
  for (uint32_t cb = 0; cb < (KEY_SPACE >> COARSE_SHIFT); ++cb) {
    const uint32_t f0 = cb * PER_BOX * PER_BOX;
    if (t.fine_start[f0] == t.fine_start[f0 + PER_BOX * PER_BOX]) continue;
    box_candidates(box_of(cb << COARSE_SHIFT, COARSE_SHIFT), c, all, coarse, scratch);
    for (uint32_t mb = cb * PER_BOX; mb < (cb + 1) * PER_BOX; ++mb) {
      const uint32_t m0 = mb * PER_BOX;
      if (t.fine_start[m0] == t.fine_start[m0 + PER_BOX]) continue;
      box_candidates(box_of(mb << MID_SHIFT, MID_SHIFT), c, coarse, mid, scratch);
      if (mid.size() <= FEW_CANDIDATES) {
        // Narrowing further would cost more than trying these few on every colour of the box.
        const uint32_t q0 = t.fine_start[m0], q1 = t.fine_start[m0 + PER_BOX];
        if (avx2)
          nearest_in_box_avx2(t, c, mid.data(), mid.size(), q0, q1, best.data());
        else
          nearest_in_box_base(t, c, mid.data(), mid.size(), q0, q1, best.data());
        continue;
      }
      for (uint32_t fb = m0; fb < m0 + PER_BOX; ++fb) {
        const uint32_t q0 = t.fine_start[fb], q1 = t.fine_start[fb + 1];
        if (q0 == q1) continue;
        box_candidates(box_of(fb << FINE_SHIFT, FINE_SHIFT), c, mid, fine, scratch);
        if (avx2)
          nearest_in_box_avx2(t, c, fine.data(), fine.size(), q0, q1, best.data());
        else
          nearest_in_box_base(t, c, fine.data(), fine.size(), q0, q1, best.data());
      }
    }
  }
}

// Byte values as exact single-precision reals.
struct ByteFloats {
  float v[256];
  constexpr ByteFloats() : v() {
    for (int i = 0; i < 256; ++i) v[i] = float(i);
  }
};
constexpr ByteFloats BYTE_FLOAT;

// dist[i] = min(dist[i], distance of point i to (cr, cg, cb)), for every point.
__attribute__((target("avx2"))) void lower_distances_avx2(const PackedRgb* rgb, size_t n, float cr, float cg, float cb,
                                                          float* dist) {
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
    _mm256_storeu_ps(dist + i, _mm256_blendv_ps(old, d, _mm256_cmp_ps(old, d, _CMP_GT_OQ)));
  }
  _mm256_zeroupper();
  for (; i < n; ++i) {
    const uint32_t p = rgb[i];
    const float d = squared_distance(BYTE_FLOAT.v[p & 0xFF], BYTE_FLOAT.v[(p >> 8) & 0xFF],
                                     BYTE_FLOAT.v[(p >> 16) & 0xFF], cr, cg, cb);
    if (dist[i] > d) dist[i] = d;
  }
}
void lower_distances_base(const PackedRgb* rgb, size_t n, float cr, float cg, float cb, float* dist) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = rgb[i];
    const float d = squared_distance(BYTE_FLOAT.v[p & 0xFF], BYTE_FLOAT.v[(p >> 8) & 0xFF],
                                     BYTE_FLOAT.v[(p >> 16) & 0xFF], cr, cg, cb);
    if (dist[i] > d) dist[i] = d;
  }
}

// Point-order running sums of up to 32 centroids at once: each centroid owns one lane of a vector
// accumulator and every point adds its colour to its own lane and 0 to all others. Adding +0 leaves a
// non-negative sum unchanged, so every lane holds exactly the scalar running sum of its centroid.
typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));
typedef float f8 __attribute__((vector_size(32)));
typedef int32_t i8 __attribute__((vector_size(32)));

template <class Idx>
struct LaneInput {
  const uint32_t* point_color;
  uint64_t n;
  const Idx* best;
  const int32_t* slot;   // per centroid: its lane slot, or the zero slot
  const PackedRgb* rgb;  // per point: packed colour
};

template <class F, class I, int W, int G, class Idx>
__attribute__((always_inline)) inline void lane_sums(const LaneInput<Idx>& in, float* out_r, float* out_g, float* out_b,
                                                     uint64_t* out_n) {
  // masks[s * G + q]: all ones in lane s % W of group s / W; the last slot is all zero.
  I masks[(MAX_LANE_SLOTS + 1) * G] = {};
  for (int s = 0; s < G * W; ++s) masks[s * G + s / W][s % W] = -1;
  for (int q = 0; q < G; ++q) masks[(G * W) * G + q] = I{};
  F ar[G] = {}, ag[G] = {}, ab[G] = {};
  I an[G] = {};
  for (uint64_t i = 0; i < in.n; ++i) {
    const uint32_t u = in.point_color[i];
    const I* m = masks + in.slot[in.best[u]] * G;
    const uint32_t p = in.rgb[i];
    const F vr = F{} + BYTE_FLOAT.v[p & 0xFF], vg = F{} + BYTE_FLOAT.v[(p >> 8) & 0xFF],
            vb = F{} + BYTE_FLOAT.v[(p >> 16) & 0xFF];
    for (int q = 0; q < G; ++q) {
      ar[q] = ar[q] + (F)((I)vr & m[q]);
      ag[q] = ag[q] + (F)((I)vg & m[q]);
      ab[q] = ab[q] + (F)((I)vb & m[q]);
      an[q] = an[q] + (m[q] & 1);
    }
  }
  for (int s = 0; s < G * W; ++s) {
    out_r[s] = ar[s / W][s % W];
    out_g[s] = ag[s / W][s % W];
    out_b[s] = ab[s / W][s % W];
    out_n[s] = uint32_t(an[s / W][s % W]);
  }
}

// With AVX-512 the lane of a point is chosen by a mask register: sixteen lanes a register, one masked
// add per channel and register.
template <int G, class Idx>
__attribute__((target("avx512f"), always_inline)) inline void lane_sums_512(const LaneInput<Idx>& in, float* out_r,
                                                                            float* out_g, float* out_b,
                                                                            uint64_t* out_n) {
  __m512 ar[G], ag[G], ab[G];
  __m512i an[G];
  for (int q = 0; q < G; ++q) {
    ar[q] = ag[q] = ab[q] = _mm512_setzero_ps();
    an[q] = _mm512_setzero_si512();
  }
  const __m512i one = _mm512_set1_epi32(1);
  for (uint64_t i = 0; i < in.n; ++i) {
    const uint32_t u = in.point_color[i];
    const uint64_t bit = uint64_t(1) << in.slot[in.best[u]];  // the zero slot (G * 16 <= 32) selects no lane
    const uint32_t p = in.rgb[i];
    const __m512 vr = _mm512_set1_ps(BYTE_FLOAT.v[p & 0xFF]);
    const __m512 vg = _mm512_set1_ps(BYTE_FLOAT.v[(p >> 8) & 0xFF]);
    const __m512 vb = _mm512_set1_ps(BYTE_FLOAT.v[(p >> 16) & 0xFF]);
    for (int q = 0; q < G; ++q) {
      const __mmask16 m = __mmask16(bit >> (16 * q));
      ar[q] = _mm512_mask_add_ps(ar[q], m, ar[q], vr);
      ag[q] = _mm512_mask_add_ps(ag[q], m, ag[q], vg);
      ab[q] = _mm512_mask_add_ps(ab[q], m, ab[q], vb);
      an[q] = _mm512_mask_add_epi32(an[q], m, an[q], one);
    }
  }
  for (int q = 0; q < G; ++q) {
    alignas(64) float r[16], g[16], b[16];
    alignas(64) uint32_t n[16];
    _mm512_store_ps(r, ar[q]);
    _mm512_store_ps(g, ag[q]);
    _mm512_store_ps(b, ab[q]);
    _mm512_store_si512(reinterpret_cast<__m512i*>(n), an[q]);
    for (int l = 0; l < 16; ++l) {
      out_r[16 * q + l] = r[l];
      out_g[16 * q + l] = g[l];
      out_b[16 * q + l] = b[l];
      out_n[16 * q + l] = n[l];
    }
  }
  _mm256_zeroupper();
}

template <class Idx>
__attribute__((target("avx512f"))) void lane_sums_avx512(const LaneInput<Idx>& in, int groups, float* r, float* g,
                                                         float* b, uint64_t* cnt) {
  if (groups == 1)
    lane_sums_512<1, Idx>(in, r, g, b, cnt);
  else
    lane_sums_512<2, Idx>(in, r, g, b, cnt);
}

// lane_sums over `groups` registers (1 .. MAX_G; more counts as MAX_G).
template <class F, class I, int W, int MAX_G, class Idx>
__attribute__((always_inline)) inline void lane_sums_in_groups(const LaneInput<Idx>& in, int groups, float* r, float* g,
                                                               float* b, uint64_t* cnt) {
  if constexpr (MAX_G > 1) {
    if (groups < MAX_G) return lane_sums_in_groups<F, I, W, MAX_G - 1, Idx>(in, groups, r, g, b, cnt);
  }
  lane_sums<F, I, W, MAX_G, Idx>(in, r, g, b, cnt);
}

template <class Idx>
__attribute__((target("avx2"))) void lane_sums_avx2(const LaneInput<Idx>& in, int groups, float* r, float* g, float* b,
                                                    uint64_t* cnt) {
  lane_sums_in_groups<f8, i8, 8, MAX_LANE_SLOTS / 8, Idx>(in, groups, r, g, b, cnt);
}
template <class Idx>
void lane_sums_base(const LaneInput<Idx>& in, int groups, float* r, float* g, float* b, uint64_t* cnt) {
  lane_sums_in_groups<f4, i4, 4, MAX_LANE_SLOTS / 4, Idx>(in, groups, r, g, b, cnt);
}

// Lane totals of one pass, by slot.
struct LaneTotals {
  float r[MAX_LANE_SLOTS], g[MAX_LANE_SLOTS], b[MAX_LANE_SLOTS];
  uint64_t n[MAX_LANE_SLOTS];
};

// The lane sums with the widest vector instructions allowed: 16, 8 or 4 lanes a register.
template <class Idx>
class LaneSums {
 public:
  LaneSums(const ColorTable& t, uint64_t k, const VectorSets& sets)
      : t_(t), sets_(sets), width_(sets.avx512 ? 16 : sets.avx2 ? 8 : 4), slot_(k) {}

  // Point-order running sums and counts of the centroids ids[0 .. count), count <= MAX_LANE_SLOTS, for
  // the nearest centroid `best` of each colour id: slot s of `out` belongs to centroid ids[s].
  void run(const Idx* best, const uint64_t* ids, size_t count, LaneTotals& out) {
    const int groups = int((count + width_ - 1) / width_);
    std::fill(slot_.begin(), slot_.end(), groups * width_);  // the zero slot
    for (size_t s = 0; s < count; ++s) slot_[ids[s]] = int32_t(s);
    const LaneInput<Idx> in{t_.point_color.data(), t_.point_color.size(), best, slot_.data(), t_.rgb};
    if (sets_.avx512)
      lane_sums_avx512(in, groups, out.r, out.g, out.b, out.n);
    else if (sets_.avx2)
      lane_sums_avx2(in, groups, out.r, out.g, out.b, out.n);
    else
      lane_sums_base(in, groups, out.r, out.g, out.b, out.n);
  }

 private:
  const ColorTable& t_;
  VectorSets sets_;
  int width_;
  std::vector<int32_t> slot_;  // per centroid: its lane slot, or the zero slot
};

inline uint8_t channel_byte(float v) {
  float r = std::round(v);  // halves away from zero
  r = std::clamp(r, 0.0f, 255.0f);
  return uint8_t(r);
}

}  // namespace

namespace {

// The reduced colours are written over the image's own pixels: each pixel is read before it is written,
// and the colour table no longer needs them by then.
template <class Idx>
void iterate_and_map(RgbaImage& image, const ColorTable& t, Centroids c, uint64_t k, const PixelArtConfig& config,
                     const VectorSets& sets) {
  const uint32_t* pc = t.point_color.data();
  BigVector<Idx> best;
  Centroids previous = c;
  std::vector<float> sr(k), sg(k), sb(k);
  std::vector<uint64_t> counts(k), isr(k), isg(k), isb(k);
  std::vector<uint8_t> large(k);
  LaneSums<Idx> lanes(t, k, sets);
  LaneTotals totals;
  std::vector<uint64_t> every_id(k <= MAX_LANE_SLOTS ? k : 0);
  for (size_t j = 0; j < every_id.size(); ++j) every_id[j] = j;
  constexpr uint64_t EXACT_LIMIT = uint64_t(1) << 24;
  for (uint64_t iteration = 1; iteration <= config.max_iterations; ++iteration) {
    std::fill(sr.begin(), sr.end(), 0.0f);
    std::fill(sg.begin(), sg.end(), 0.0f);
    std::fill(sb.begin(), sb.end(), 0.0f);
    std::fill(counts.begin(), counts.end(), 0);
    assign_nearest(t, c, best, sets.avx2);
    // Per-centroid sums. A single-precision running sum of integers is exact as long as the total
    // stays within 2^24, whatever the order; such sums come from the distinct colours and their
    // multiplicities. Only the centroids with a larger total are summed point by point in row order.
    if (k <= MAX_LANE_SLOTS) {
      // Few centroids: every one of them gets a lane; the lanes give the sums and the counts.
      lanes.run(best.data(), every_id.data(), k, totals);
      for (uint64_t j = 0; j < k; ++j) {
        sr[j] = totals.r[j];
        sg[j] = totals.g[j];
        sb[j] = totals.b[j];
        counts[j] = totals.n[j];
      }
    } else {
      // Neighbouring ids lie in the same small box and mostly share their centroid: add runs in registers.
      std::fill(counts.begin(), counts.end(), 0);
      std::fill(isr.begin(), isr.end(), 0);
      std::fill(isg.begin(), isg.end(), 0);
      std::fill(isb.begin(), isb.end(), 0);
      {
        const size_t nd = t.size();
        const Idx* bp = best.data();
        const uint32_t* rgb = t.id_rgb.data();
        const uint32_t* mult = t.multiplicity.data();
        uint64_t cj = bp[0], am = 0, ar = 0, ag = 0, ab = 0;
        for (size_t u = 0; u < nd; ++u) {
          const uint64_t j = bp[u];
          if (j != cj) {
            counts[cj] += am;
            isr[cj] += ar;
            isg[cj] += ag;
            isb[cj] += ab;
            am = ar = ag = ab = 0;
            cj = j;
          }
          const uint64_t m = mult[u];
          const uint32_t p = rgb[u];
          am += m;
          ar += (p & 0xFF) * m;
          ag += ((p >> 8) & 0xFF) * m;
          ab += (p >> 16) * m;
        }
        counts[cj] += am;
        isr[cj] += ar;
        isg[cj] += ag;
        isb[cj] += ab;
      }
      bool any_large = false;
      for (uint64_t j = 0; j < k; ++j) {
        large[j] = isr[j] > EXACT_LIMIT || isg[j] > EXACT_LIMIT || isb[j] > EXACT_LIMIT;
        any_large |= large[j] != 0;
        sr[j] = float(isr[j]);
        sg[j] = float(isg[j]);
        sb[j] = float(isb[j]);
      }
      if (any_large) {
        // The large centroids are summed point by point, up to MAX_LANE_SLOTS of them per pass.
        std::vector<uint64_t> large_ids;
        for (uint64_t j = 0; j < k; ++j) {
          if (large[j]) large_ids.push_back(j);
        }
        for (size_t first = 0; first < large_ids.size(); first += MAX_LANE_SLOTS) {
          const size_t count = std::min<size_t>(MAX_LANE_SLOTS, large_ids.size() - first);
          lanes.run(best.data(), large_ids.data() + first, count, totals);
          for (size_t s2 = 0; s2 < count; ++s2) {
            const uint64_t j = large_ids[first + s2];
            sr[j] = totals.r[s2];
            sg[j] = totals.g[s2];
            sb[j] = totals.b[s2];
          }
        }
      }
    }
    for (uint64_t j = 0; j < k; ++j) {
      if (counts[j] == 0) continue;
      const float cnt = float(counts[j]);
      c.r[j] = sr[j] / cnt;
      c.g[j] = sg[j] / cnt;
      c.b[j] = sb[j] / cnt;
    }
    if (iteration >= 2) {
      float movement = 0.0f;
      for (uint64_t j = 0; j < k; ++j) {
        movement =
            std::max(movement, squared_distance(c.r[j], c.g[j], c.b[j], previous.r[j], previous.g[j], previous.b[j]));
      }
      if (movement < CONVERGENCE_LIMIT) break;
    }
    previous = c;
  }

  assign_nearest(t, c, best, sets.avx2);
  std::vector<uint8_t> rounded(k * 3);
  for (uint64_t j = 0; j < k; ++j) {
    rounded[3 * j] = channel_byte(c.r[j]);
    rounded[3 * j + 1] = channel_byte(c.g[j]);
    rounded[3 * j + 2] = channel_byte(c.b[j]);
  }
  const uint64_t pixels = uint64_t(image.width) * image.height;
  uint64_t point = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    uint8_t* d = image.pixels.data() + 4 * i;
    if (d[3] == 0) continue;  // alpha 0: all four bytes stay
    const uint8_t* col = rounded.data() + 3 * uint64_t(best[pc[point++]]);
    d[0] = col[0];
    d[1] = col[1];
    d[2] = col[2];
  }
}

}  // namespace

Result<RgbaImage, PixelArtError> kmeans_quantize(const RgbaImage& image, const PixelArtConfig& config) {
  RgbaImage copy = image;
  return kmeans_quantize(std::move(copy), config);
}

Result<RgbaImage, PixelArtError> kmeans_quantize(RgbaImage&& source, const PixelArtConfig& config) {
  RgbaImage image = std::move(source);
  const VectorSets sets = usable_vector_sets();
  const ColorTable t = build_color_table(image, config.color_count, sets);
  const uint64_t n = t.point_color.size();
  if (n == 0) return image;
  const uint64_t k = std::min<uint64_t>(config.color_count, n);

  SeededGenerator rng(config.seed);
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

  // Each seeding step lowers the distances and adds them up in point order, block by block while a
  // block is in cache; only the running total at each block's end is kept. The pick then finds its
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
        if (sets.avx2)
          lower_distances_avx2(rgb + s0, s1 - s0, cr, cg, cb, d + s0);
        else
          lower_distances_base(rgb + s0, s1 - s0, cr, cg, cb, d + s0);
        for (size_t i = s0; i < s1; ++i) sum = sum + d[i];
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
  dist = {};

  // Centroid indices are stored as narrow as the colour count allows, to keep them in cache.
  if (k <= 0x100)
    iterate_and_map<uint8_t>(image, t, std::move(c), k, config, sets);
  else if (k <= 0x10000)
    iterate_and_map<uint16_t>(image, t, std::move(c), k, config, sets);
  else
    iterate_and_map<uint32_t>(image, t, std::move(c), k, config, sets);
  return image;
}

}  // namespace tessary::dot_smither
