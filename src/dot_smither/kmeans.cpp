// Colour reduction by seeded k-means, fast form. It gives exactly the images of the plain form in
// reference.cpp:
// - equal colours always find the same nearest centroid, so the nearest-centroid searches run once per
//   distinct colour;
// - a search only tries the centroids that can be nearest for some colour of a small box of the colour
//   cube; the others are provably farther even after single-precision rounding;
// - every single-precision sum is still taken point by point in row order.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "dot_smither/engine.h"

namespace tessary::dot_smither {

std::vector<Point> opaque_pixel_colors(const RgbaImage& image) {
  std::vector<Point> points;
  const uint64_t pixels = uint64_t(image.width) * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels.data() + 4 * i;
    if (p[3] != 0) points.push_back({float(p[0]), float(p[1]), float(p[2])});
  }
  return points;
}

namespace {

inline float squared_distance(float ar, float ag, float ab, float br, float bg, float bb) {
  const float dr = ar - br, dg = ag - bg, db = ab - bb;
  float d = dr * dr + dg * dg;
  d = d + db * db;
  return d;
}

// Colour key that orders the cube box by box: the top 3 bits of each channel pick one of 512 coarse
// boxes (32 values a side), the next 2 bits one of 64 fine boxes inside it (8 a side), the low 3 bits the
// colour inside the fine box.
inline uint32_t box_key(uint32_t r, uint32_t g, uint32_t b) {
  return (r >> 5) << 21 | (g >> 5) << 18 | (b >> 5) << 15 | ((r >> 3) & 3) << 13 | ((g >> 3) & 3) << 11 |
         ((b >> 3) & 3) << 9 | (r & 7) << 6 | (g & 7) << 3 | (b & 7);
}
constexpr uint32_t KEY_SPACE = 1u << 24;
constexpr unsigned FINE_SHIFT = 9, COARSE_SHIFT = 15;
constexpr uint32_t FINE_BOXES = KEY_SPACE >> FINE_SHIFT;

struct Box {
  float lo[3], hi[3];  // integer bounds of the box, inclusive
};
Box box_of(uint32_t key, unsigned shift) {
  // Recover the low corner from a key whose bits below `shift` are ignored.
  const uint32_t r = ((key >> 21) & 7) << 5 | ((key >> 13) & 3) << 3 | ((key >> 6) & 7);
  const uint32_t g = ((key >> 18) & 7) << 5 | ((key >> 11) & 3) << 3 | ((key >> 3) & 7);
  const uint32_t b = ((key >> 15) & 7) << 5 | ((key >> 9) & 3) << 3 | (key & 7);
  const uint32_t side = shift == COARSE_SHIFT ? 32 : 8;
  const uint32_t mask = ~(side - 1);
  Box box;
  const uint32_t c[3] = {r & mask, g & mask, b & mask};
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

// The distinct opaque colours of an image, in box-key order, and each opaque pixel's colour index.
struct ColorTable {
  std::vector<float> r, g, b;       // distinct colours, structure of arrays
  std::vector<uint32_t> point_color;  // per point (opaque pixel in row order): index into r, g, b
  std::vector<uint32_t> fine_start;   // FINE_BOXES + 1 offsets into the distinct colours
  size_t size() const { return r.size(); }
};

ColorTable build_color_table(const RgbaImage& image) {
  ColorTable t;
  const uint64_t pixels = uint64_t(image.width) * image.height;
  std::vector<uint64_t> present(KEY_SPACE / 64, 0);
  std::vector<uint32_t> keys;
  keys.reserve(pixels);
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels.data() + 4 * i;
    if (p[3] == 0) continue;
    const uint32_t key = box_key(p[0], p[1], p[2]);
    keys.push_back(key);
    present[key >> 6] |= uint64_t(1) << (key & 63);
  }
  // Index of a key = number of present keys below it.
  std::vector<uint32_t> rank(present.size());
  uint32_t count = 0;
  for (size_t w = 0; w < present.size(); ++w) {
    rank[w] = count;
    count += uint32_t(std::popcount(present[w]));
  }
  t.r.resize(count);
  t.g.resize(count);
  t.b.resize(count);
  t.fine_start.assign(FINE_BOXES + 1, 0);
  for (size_t w = 0; w < present.size(); ++w) {
    uint64_t bits = present[w];
    uint32_t idx = rank[w];
    while (bits) {
      const unsigned bit = unsigned(std::countr_zero(bits));
      bits &= bits - 1;
      const uint32_t key = uint32_t(w * 64 + bit);
      const uint32_t r = ((key >> 21) & 7) << 5 | ((key >> 13) & 3) << 3 | ((key >> 6) & 7);
      const uint32_t g = ((key >> 18) & 7) << 5 | ((key >> 11) & 3) << 3 | ((key >> 3) & 7);
      const uint32_t b = ((key >> 15) & 7) << 5 | ((key >> 9) & 3) << 3 | (key & 7);
      t.r[idx] = float(r);
      t.g[idx] = float(g);
      t.b[idx] = float(b);
      t.fine_start[(key >> FINE_SHIFT) + 1]++;
      ++idx;
    }
  }
  for (uint32_t f = 0; f < FINE_BOXES; ++f) t.fine_start[f + 1] += t.fine_start[f];
  t.point_color.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t key = keys[i];
    const uint64_t below = present[key >> 6] & ((uint64_t(1) << (key & 63)) - 1);
    t.point_color[i] = rank[key >> 6] + uint32_t(std::popcount(below));
  }
  return t;
}

struct Centroids {
  std::vector<float> r, g, b;
  size_t size() const { return r.size(); }
};

// Keeps from `from` the centroids that can be nearest for some colour of the box, in index order.
void box_candidates(const Box& box, const Centroids& c, const std::vector<uint32_t>& from,
                    std::vector<uint32_t>& out, std::vector<double>& lower) {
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

// best[u] = index of the nearest centroid of distinct colour u, the lowest index among equals.
void assign_nearest(const ColorTable& t, const Centroids& c, std::vector<uint32_t>& best) {
  best.resize(t.size());
  std::vector<uint32_t> all(c.size());
  for (uint32_t j = 0; j < c.size(); ++j) all[j] = j;
  std::vector<uint32_t> coarse, fine;
  std::vector<double> scratch;
  constexpr uint32_t FINE_PER_COARSE = 1u << (COARSE_SHIFT - FINE_SHIFT);
  for (uint32_t cb = 0; cb < (KEY_SPACE >> COARSE_SHIFT); ++cb) {
    const uint32_t f0 = cb * FINE_PER_COARSE;
    if (t.fine_start[f0] == t.fine_start[f0 + FINE_PER_COARSE]) continue;
    box_candidates(box_of(cb << COARSE_SHIFT, COARSE_SHIFT), c, all, coarse, scratch);
    for (uint32_t fb = f0; fb < f0 + FINE_PER_COARSE; ++fb) {
      const uint32_t u0 = t.fine_start[fb], u1 = t.fine_start[fb + 1];
      if (u0 == u1) continue;
      box_candidates(box_of(fb << FINE_SHIFT, FINE_SHIFT), c, coarse, fine, scratch);
      const uint32_t* cand = fine.data();
      const size_t nc = fine.size();
      for (uint32_t u = u0; u < u1; ++u) {
        const float pr = t.r[u], pg = t.g[u], pb = t.b[u];
        uint32_t bj = cand[0];
        float bd = squared_distance(pr, pg, pb, c.r[bj], c.g[bj], c.b[bj]);
        for (size_t q = 1; q < nc; ++q) {
          const uint32_t j = cand[q];
          const float d = squared_distance(pr, pg, pb, c.r[j], c.g[j], c.b[j]);
          if (d < bd) {
            bd = d;
            bj = j;
          }
        }
        best[u] = bj;
      }
    }
  }
}

// dist[u] = min(dist[u], distance of colour u to (cr, cg, cb)), for every distinct colour.
__attribute__((target("avx2"))) void lower_distances_avx2(const ColorTable& t, float cr, float cg, float cb,
                                                          float* dist) {
  const size_t n = t.size();
  const float *r = t.r.data(), *g = t.g.data(), *b = t.b.data();
  for (size_t u = 0; u < n; ++u) {
    const float d = squared_distance(r[u], g[u], b[u], cr, cg, cb);
    dist[u] = dist[u] > d ? d : dist[u];
  }
}
void lower_distances_base(const ColorTable& t, float cr, float cg, float cb, float* dist) {
  const size_t n = t.size();
  const float *r = t.r.data(), *g = t.g.data(), *b = t.b.data();
  for (size_t u = 0; u < n; ++u) {
    const float d = squared_distance(r[u], g[u], b[u], cr, cg, cb);
    dist[u] = dist[u] > d ? d : dist[u];
  }
}

inline uint8_t channel_byte(float v) {
  float r = std::round(v);  // halves away from zero
  r = std::clamp(r, 0.0f, 255.0f);
  return uint8_t(r);
}

}  // namespace

Result<RgbaImage, PixelArtError> kmeans_quantize(const RgbaImage& image, const PixelArtConfig& config) {
  const ColorTable t = build_color_table(image);
  const uint64_t n = t.point_color.size();
  if (n == 0) return image;
  const uint64_t k = std::min<uint64_t>(config.color_count, n);
  const uint32_t* pc = t.point_color.data();

  SeededGenerator rng(config.seed);
  Centroids c;
  c.r.reserve(k);
  c.g.reserve(k);
  c.b.reserve(k);
  auto add_point = [&](uint64_t i) {
    const uint32_t u = pc[i];
    c.r.push_back(t.r[u]);
    c.g.push_back(t.g[u]);
    c.b.push_back(t.b[u]);
  };
  add_point(rng.pick_uniform(n));

  const bool avx2 = __builtin_cpu_supports("avx2");
  std::vector<float> dist(t.size(), FLT_MAX);
  std::vector<float> prefix(k > 1 ? n : 0);
  bool all_zero = false;  // once every distance is 0 it stays 0: the remaining picks are uniform
  for (uint64_t step = 1; step < k; ++step) {
    if (!all_zero) {
      const size_t last = c.size() - 1;
      if (avx2) lower_distances_avx2(t, c.r[last], c.g[last], c.b[last], dist.data());
      else lower_distances_base(t, c.r[last], c.g[last], c.b[last], dist.data());
      float sum = 0.0f;
      const float* d = dist.data();
      float* pre = prefix.data();
      for (uint64_t i = 0; i < n; ++i) {
        sum = sum + d[pc[i]];
        pre[i] = sum;
      }
      if (sum > 0.0f) {
        add_point(rng.pick_weighted_from_prefix(prefix, sum));
        continue;
      }
      all_zero = true;
    }
    add_point(rng.pick_uniform(n));
  }
  prefix = {};
  dist = {};

  std::vector<uint32_t> best;
  Centroids previous = c;
  std::vector<float> sr(k), sg(k), sb(k);
  std::vector<uint64_t> counts(k);
  for (uint64_t iteration = 1; iteration <= config.max_iterations; ++iteration) {
    std::fill(sr.begin(), sr.end(), 0.0f);
    std::fill(sg.begin(), sg.end(), 0.0f);
    std::fill(sb.begin(), sb.end(), 0.0f);
    std::fill(counts.begin(), counts.end(), 0);
    assign_nearest(t, c, best);
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t u = pc[i];
      const uint32_t j = best[u];
      sr[j] = sr[j] + t.r[u];
      sg[j] = sg[j] + t.g[u];
      sb[j] = sb[j] + t.b[u];
      counts[j] += 1;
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
        movement = std::max(movement,
                            squared_distance(c.r[j], c.g[j], c.b[j], previous.r[j], previous.g[j], previous.b[j]));
      }
      if (movement < CONVERGENCE_LIMIT) break;
    }
    previous = c;
  }

  assign_nearest(t, c, best);
  std::vector<uint8_t> rounded(k * 3);
  for (uint64_t j = 0; j < k; ++j) {
    rounded[3 * j] = channel_byte(c.r[j]);
    rounded[3 * j + 1] = channel_byte(c.g[j]);
    rounded[3 * j + 2] = channel_byte(c.b[j]);
  }
  RgbaImage out(image.width, image.height);
  const uint64_t pixels = uint64_t(image.width) * image.height;
  uint64_t point = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* s = image.pixels.data() + 4 * i;
    uint8_t* d = out.pixels.data() + 4 * i;
    if (s[3] == 0) {
      std::copy(s, s + 4, d);
      continue;
    }
    const uint8_t* col = rounded.data() + 3 * uint64_t(best[pc[point++]]);
    d[0] = col[0];
    d[1] = col[1];
    d[2] = col[2];
    d[3] = s[3];
  }
  return out;
}

}  // namespace tessary::dot_smither
