// Colour reduction by seeded k-means, fast form: the colour table and the seeding, then rounds of
// nearest-centroid search and centroid sums until the centroids settle, and last the mapping of every
// opaque pixel onto its rounded centroid. kmeans.h lists the files of the stages and says why the
// images are exactly those of the plain form.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither {

namespace kmeans {
namespace {

inline uint8_t channel_byte(float v) {
  float r = std::round(v);  // halves away from zero
  r = std::clamp(r, 0.0f, 255.0f);
  return uint8_t(r);
}

// Running totals of one run of colour ids: points, red, green, blue.
struct RunTotals {
  uint64_t m, r, g, b;
};
constexpr size_t RUN_CHUNK = 4096;

// The running totals of the ids u0 .. u1-1 written to the slots of their runs, and the centroid of each
// run; gives the last slot.
template <class Idx>
size_t run_totals_base(const Idx* bp, const uint32_t* mult, const uint32_t* rgb, size_t u0, size_t u1,
                       RunTotals* run_end, uint32_t* run_id) {
  uint64_t am = 0, ar = 0, ag = 0, ab = 0, prev = bp[u0];
  size_t r = 0;
  for (size_t u = u0; u < u1; ++u) {
    const uint64_t j = bp[u];
    r += j != prev;
    prev = j;
    const uint64_t m = mult[u];
    const uint32_t p = rgb[u];
    am += m;
    ar += (p & 0xFF) * m;
    ag += ((p >> 8) & 0xFF) * m;
    ab += (p >> 16) * m;
    run_end[r] = RunTotals{am, ar, ag, ab};
    run_id[r] = uint32_t(j);
  }
  return r;
}

// The same, the four totals of an id in one register: (1, red, green, blue) times its multiplicity.
template <class Idx>
__attribute__((target("avx2"))) size_t run_totals_avx2(const Idx* bp, const uint32_t* mult, const uint32_t* rgb,
                                                       size_t u0, size_t u1, RunTotals* run_end, uint32_t* run_id) {
  __m256i acc = _mm256_setzero_si256();
  uint64_t prev = bp[u0];
  size_t r = 0;
  for (size_t u = u0; u < u1; ++u) {
    const uint64_t j = bp[u];
    r += j != prev;
    prev = j;
    const __m256i parts = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(int32_t(rgb[u] << 8 | 1)));
    acc = _mm256_add_epi64(acc, _mm256_mul_epu32(parts, _mm256_set1_epi64x(int64_t(mult[u]))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run_end + r), acc);
    run_id[r] = uint32_t(j);
  }
  _mm256_zeroupper();
  return r;
}

// The totals of the ids whose centroid changed from `before` to `now`, moved from the old centroid to
// the new one; integer sums, so they come out as if taken afresh. The two assignments are compared
// eight bytes at a time.
template <class Idx>
void move_changed(const Idx* before, const Idx* now, size_t nd, const uint32_t* mult, const uint32_t* rgb,
                  uint64_t* counts, uint64_t* isr, uint64_t* isg, uint64_t* isb) {
  auto move = [&](size_t u) {
    const uint64_t m = mult[u];
    const uint32_t p = rgb[u];
    const uint64_t r = (p & 0xFF) * m, g = ((p >> 8) & 0xFF) * m, b = (p >> 16) * m;
    const Idx from = before[u], to = now[u];
    counts[from] -= m;
    isr[from] -= r;
    isg[from] -= g;
    isb[from] -= b;
    counts[to] += m;
    isr[to] += r;
    isg[to] += g;
    isb[to] += b;
  };
  constexpr size_t PER_WORD = 8 / sizeof(Idx);
  const size_t words = nd / PER_WORD;
  for (size_t w = 0; w < words; ++w) {
    uint64_t a, b;
    std::memcpy(&a, before + w * PER_WORD, 8);
    std::memcpy(&b, now + w * PER_WORD, 8);
    for (uint64_t diff = a ^ b; diff;) {
      const size_t e = size_t(std::countr_zero(diff)) / (8 * sizeof(Idx));
      move(w * PER_WORD + e);
      diff &= ~(((uint64_t(1) << (8 * sizeof(Idx) - 1)) * 2 - 1) << (8 * sizeof(Idx) * e));
    }
  }
  for (size_t u = words * PER_WORD; u < nd; ++u) {
    if (before[u] != now[u]) move(u);
  }
}

// The reduced colours are written over the image's own pixels: each pixel is read before it is written,
// and the colour table no longer needs them by then.
template <class Idx>
void iterate_and_map(RgbaImage& image, const ColorTable& t, Centroids c, uint64_t k, const PixelArtConfig& config,
                     const VectorSets& sets) {
  const uint32_t* pc = t.point_color.data();
  BigVector<Idx> best, previous_best;
  Centroids previous = c;
  std::vector<float> sr(k), sg(k), sb(k);
  std::vector<uint64_t> counts(k), isr(k), isg(k), isb(k);
  std::vector<uint8_t> large(k);
  std::vector<uint64_t> large_ids;
  std::vector<RunTotals> run_end(k > MAX_LANE_SLOTS ? RUN_CHUNK : 0);
  std::vector<uint32_t> run_id(run_end.size());
  LaneSums<Idx> lanes(t, k, sets);
  LaneTotals totals;
  std::vector<uint64_t> every_id(k <= MAX_LANE_SLOTS ? k : 0);
  for (size_t j = 0; j < every_id.size(); ++j) every_id[j] = j;
  constexpr uint64_t EXACT_LIMIT = uint64_t(1) << 24;
  bool settled = false;  // the last assignment was that of the current centroids
  for (uint64_t iteration = 1; iteration <= config.max_iterations; ++iteration) {
    best.swap(previous_best);
    assign_nearest(t, c, best, sets.avx2);
    if (iteration >= 2 && best == previous_best) {
      // The assignment of the round before: its sums and so its centroids would come out again,
      // bit for bit, the movement would be 0 and the iterations would stop here. The centroids are
      // those of this assignment, which is also the mapping's.
      settled = true;
      break;
    }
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
      // Integer sums, exact in any order. The first round takes them from every id; each later one
      // moves only the ids whose centroid changed.
      const size_t nd = t.size();
      const Idx* bp = best.data();
      const uint32_t* rgb = t.id_rgb.data();
      const uint32_t* mult = t.multiplicity.data();
      if (iteration == 1) {
        // Neighbouring ids lie in the same small box and mostly share their centroid, so the ids are
        // taken in runs of one centroid. Without a branch on where a run ends: the running totals of a
        // chunk are written after every id to the slot of its run, the slot moving on with each new
        // centroid, so each slot ends up with the totals at its run's end; a run's sums are the
        // differences of neighbouring slots.
        std::fill(counts.begin(), counts.end(), 0);
        std::fill(isr.begin(), isr.end(), 0);
        std::fill(isg.begin(), isg.end(), 0);
        std::fill(isb.begin(), isb.end(), 0);
        for (size_t u0 = 0; u0 < nd; u0 += RUN_CHUNK) {
          const size_t u1 = std::min(nd, u0 + RUN_CHUNK);
          const size_t r = sets.avx2 ? run_totals_avx2(bp, mult, rgb, u0, u1, run_end.data(), run_id.data())
                                     : run_totals_base(bp, mult, rgb, u0, u1, run_end.data(), run_id.data());
          RunTotals before{0, 0, 0, 0};
          for (size_t q = 0; q <= r; ++q) {
            const RunTotals& e = run_end[q];
            const uint32_t j = run_id[q];
            counts[j] += e.m - before.m;
            isr[j] += e.r - before.r;
            isg[j] += e.g - before.g;
            isb[j] += e.b - before.b;
            before = e;
          }
        }
      } else {
        move_changed(previous_best.data(), bp, nd, mult, rgb, counts.data(), isr.data(), isg.data(), isb.data());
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
        // The large centroids are summed point by point: in the lanes when one pass holds them all,
        // otherwise in one walk over the points.
        large_ids.clear();
        for (uint64_t j = 0; j < k; ++j) {
          if (large[j]) large_ids.push_back(j);
        }
        if (large_ids.size() <= MAX_LANE_SLOTS) {
          lanes.run(best.data(), large_ids.data(), large_ids.size(), totals);
          for (size_t s = 0; s < large_ids.size(); ++s) {
            const uint64_t j = large_ids[s];
            sr[j] = totals.r[s];
            sg[j] = totals.g[s];
            sb[j] = totals.b[s];
          }
        } else {
          walk_sums(t, best.data(), large, sr.data(), sg.data(), sb.data());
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

  if (!settled) assign_nearest(t, c, best, sets.avx2);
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
}  // namespace kmeans

Result<RgbaImage, PixelArtError> kmeans_quantize(const RgbaImage& image, const PixelArtConfig& config) {
  RgbaImage copy = image;
  return kmeans_quantize(std::move(copy), config);
}

Result<RgbaImage, PixelArtError> kmeans_quantize(RgbaImage&& source, const PixelArtConfig& config) {
  RgbaImage image = std::move(source);
  const kmeans::VectorSets sets = kmeans::usable_vector_sets();
  const kmeans::ColorTable t = kmeans::build_color_table(image, config.color_count, sets);
  const uint64_t n = t.point_color.size();
  if (n == 0) return image;
  const uint64_t k = std::min<uint64_t>(config.color_count, n);

  kmeans::Centroids c = kmeans::seed_centroids(t, k, config.seed, sets);

  // Centroid indices are stored as narrow as the colour count allows, to keep them in cache.
  if (k <= 0x100)
    kmeans::iterate_and_map<uint8_t>(image, t, std::move(c), k, config, sets);
  else if (k <= 0x10000)
    kmeans::iterate_and_map<uint16_t>(image, t, std::move(c), k, config, sets);
  else
    kmeans::iterate_and_map<uint32_t>(image, t, std::move(c), k, config, sets);
  return image;
}

}  // namespace tessary::dot_smither
