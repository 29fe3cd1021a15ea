// Point-order sums. Lane sums: the running sums of up to MAX_LANE_SLOTS centroids in one pass over the
// points, each centroid in a lane of its own, with SSE, AVX2 or AVX-512. The walk: any number of
// centroids in one pass, each point added to its own centroid's sums.
#include <immintrin.h>

#include <algorithm>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither::kmeans {

namespace {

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

}  // namespace

template <class Idx>
void LaneSums<Idx>::run(const Idx* best, const uint64_t* ids, size_t count, LaneTotals& out) {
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

template <class Idx>
void walk_sums(const ColorTable& t, const Idx* best, const std::vector<uint8_t>& walked, float* sr, float* sg,
               float* sb) {
  // Per centroid, its three sums side by side in the low lanes of one SSE register (the x86-64 baseline,
  // so every level runs this same code); a lane add is the scalar add. The centroids not walked share a
  // last slot whose contents are dropped.
  const size_t k = walked.size();
  struct Sums {
    __m128 v;
  };
  std::vector<Sums> acc(k + 1, Sums{_mm_setzero_ps()});
  std::vector<uint32_t> slot(k);
  for (size_t j = 0; j < k; ++j) slot[j] = walked[j] ? uint32_t(j) : uint32_t(k);
  const uint32_t* pc = t.point_color.data();
  const PackedRgb* rgb = t.rgb;
  const size_t n = t.point_color.size();
  const __m128i zero = _mm_setzero_si128();
  // Block by block: first the slots of the block's points (independent lookups that overlap), then the
  // adds, whose only chains are those of points of one centroid.
  constexpr size_t BLOCK = 2048;
  uint32_t slots[BLOCK];
  for (size_t i0 = 0; i0 < n; i0 += BLOCK) {
    const size_t m = std::min(BLOCK, n - i0);
    for (size_t i = 0; i < m; ++i) slots[i] = slot[best[pc[i0 + i]]];
    const PackedRgb* p = rgb + i0;
    for (size_t i = 0; i < m; ++i) {
      const __m128i bytes = _mm_cvtsi32_si128(int32_t(p[i]));
      const __m128 v = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
      Sums& a = acc[slots[i]];
      a.v = _mm_add_ps(a.v, v);
    }
  }
  for (size_t j = 0; j < k; ++j) {
    if (!walked[j]) continue;
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc[j].v);
    sr[j] = lanes[0];
    sg[j] = lanes[1];
    sb[j] = lanes[2];
  }
}

template void walk_sums<uint8_t>(const ColorTable&, const uint8_t*, const std::vector<uint8_t>&, float*, float*,
                                 float*);
template void walk_sums<uint16_t>(const ColorTable&, const uint16_t*, const std::vector<uint8_t>&, float*, float*,
                                  float*);
template void walk_sums<uint32_t>(const ColorTable&, const uint32_t*, const std::vector<uint8_t>&, float*, float*,
                                  float*);

template class LaneSums<uint8_t>;
template class LaneSums<uint16_t>;
template class LaneSums<uint32_t>;

}  // namespace tessary::dot_smither::kmeans
