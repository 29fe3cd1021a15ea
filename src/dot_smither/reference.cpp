// Plain transcriptions of the k-means reduction and the cell resampling: every point against every
// centroid, a node-based histogram per cell. The fast steps must give exactly the same images.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>

#include "dot_smither/engine.h"

namespace tessary::dot_smither::reference {
namespace {

// A colour with its channels as floats, which is how the k-means steps compute.
struct Point {
  float r, g, b;
};

// Collects the colours of pixels with any nonzero alpha, in pixel order; only fully transparent
// pixels are left out.
std::vector<Point> opaque_pixel_colors(const RgbaImage& image) {
  std::vector<Point> points;
  const uint64_t pixels = uint64_t(image.width) * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels.data() + 4 * i;
    if (p[3] != 0) points.push_back({float(p[0]), float(p[1]), float(p[2])});
  }
  return points;
}

// One distinct RGBA value and the number of pixels that have it.
struct ColorCount {
  std::array<uint8_t, 4> color;
  uint64_t count;
};

// Colour-count order: higher count first, then the smaller colour by red, green, blue, alpha.
bool sort_color_counts(const ColorCount& a, const ColorCount& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.color < b.color;  // red, green, blue, alpha as unsigned bytes
}

// The red and green terms are added first and the blue term after; this order fixes the float
// rounding the fast steps must reproduce.
inline float squared_distance(const Point& a, const Point& b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  float d = dr * dr + dg * dg;
  d = d + db * db;
  return d;
}

// The strict less-than keeps the lowest index among equal distances. The centroid list must not be
// empty.
size_t nearest(const std::vector<Point>& centroids, const Point& p) {
  size_t best = 0;
  float best_distance = squared_distance(p, centroids[0]);
  for (size_t j = 1; j < centroids.size(); ++j) {
    const float d = squared_distance(p, centroids[j]);
    if (d < best_distance) {
      best_distance = d;
      best = j;
    }
  }
  return best;
}

// For example, 127.5 becomes 128, and -0.4 rounds to -0 and then clamps to 0.
uint8_t channel_byte(float v) {
  float r = std::round(v);  // halves away from zero
  r = std::clamp(r, 0.0f, 255.0f);
  return uint8_t(r);
}

}  // namespace

Result<RgbaImage, PixelArtError> kmeans_quantize(const RgbaImage& image, const PixelArtConfig& config) {
  const std::vector<Point> points = opaque_pixel_colors(image);
  // With no opaque pixels the image comes back unchanged.
  if (points.empty()) return image;
  const uint64_t n = points.size();
  // k never exceeds the number of opaque points: 5 such points and 16 colours give 5 centroids.
  const uint64_t k = std::min<uint64_t>(config.color_count, n);

  SeededGenerator rng(config.seed);
  std::vector<Point> centroids;
  centroids.push_back(points[rng.pick_uniform(n)]);
  std::vector<float> distances(n, FLT_MAX);
  // Each step lowers each distance to the newest centroid and sums them in point order. The next
  // centroid is then drawn with weight equal to its distance.
  for (uint64_t step = 1; step < k; ++step) {
    const Point c = centroids.back();
    float sum = 0.0f;
    for (uint64_t i = 0; i < n; ++i) {
      const float d = squared_distance(points[i], c);
      if (distances[i] > d) distances[i] = d;
      sum = sum + distances[i];
    }
    uint64_t chosen;
    // A zero sum means every point already lies on a centroid, so the draw falls back to uniform.
    if (!(sum > 0.0f)) {
      chosen = rng.pick_uniform(n);
    } else {
      auto pick = rng.pick_weighted(distances);
      if (!pick) return Err(PixelArtError::Processing("セントロイドのサンプリングに失敗: " + pick.error()));
      chosen = *pick;
    }
    centroids.push_back(points[chosen]);
  }

  std::vector<Point> previous = centroids;
  // Each iteration assigns every point to its nearest centroid and moves each centroid to the mean
  // of its points. A centroid with no points stays where it was. Convergence is tested only from
  // the second iteration, so the move away from the seeds never ends the loop; otherwise the loop
  // stops after max_iterations.
  for (uint64_t iteration = 1; iteration <= config.max_iterations; ++iteration) {
    std::vector<Point> sums(k, Point{0, 0, 0});
    std::vector<uint64_t> counts(k, 0);
    for (const Point& p : points) {
      const size_t j = nearest(centroids, p);
      // The sums are float totals taken in point order, and that order decides their rounding.
      sums[j].r = sums[j].r + p.r;
      sums[j].g = sums[j].g + p.g;
      sums[j].b = sums[j].b + p.b;
      counts[j] += 1;
    }
    for (uint64_t j = 0; j < k; ++j) {
      if (counts[j] == 0) continue;
      const float c = float(counts[j]);
      centroids[j] = {sums[j].r / c, sums[j].g / c, sums[j].b / c};
    }
    if (iteration >= 2) {
      float movement = 0.0f;
      for (uint64_t j = 0; j < k; ++j) movement = std::max(movement, squared_distance(centroids[j], previous[j]));
      if (movement < CONVERGENCE_LIMIT) break;
    }
    previous = centroids;
  }

  // Transparent pixels are copied as they are; opaque ones take the rounded colour of their
  // nearest centroid and keep their own alpha.
  RgbaImage out(image.width, image.height);
  const uint64_t pixels = uint64_t(image.width) * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* s = image.pixels.data() + 4 * i;
    uint8_t* d = out.pixels.data() + 4 * i;
    if (s[3] == 0) {
      std::copy(s, s + 4, d);
      continue;
    }
    const Point& c = centroids[nearest(centroids, Point{float(s[0]), float(s[1]), float(s[2])})];
    d[0] = channel_byte(c.r);
    d[1] = channel_byte(c.g);
    d[2] = channel_byte(c.b);
    d[3] = s[3];
  }
  return out;
}

// Gives one output pixel per cell, the most frequent RGBA value in it. Ties go to the smaller
// colour, because the map yields colours in order and the stable sort keeps that order among equal
// counts.
Result<RgbaImage, PixelArtError> resample_cells(const RgbaImage& image, const CutList& xs, const CutList& ys) {
  if (xs.size() < 2 || ys.size() < 2) {
    return Err(PixelArtError::Processing("リサンプリングに必要なグリッドカットが不足しています"));
  }
  RgbaImage out(uint32_t(xs.size() - 1), uint32_t(ys.size() - 1));
  for (size_t j = 0; j + 1 < ys.size(); ++j) {
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      const uint64_t x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
      // An empty cell, or one lying wholly outside the image, is skipped and keeps the value the
      // output image was created with.
      if (x1 <= x0 || y1 <= y0) continue;
      std::map<std::array<uint8_t, 4>, uint64_t> histogram;
      for (uint64_t y = y0; y < y1; ++y) {
        for (uint64_t x = x0; x < x1; ++x) {
          // Pixels past the image edge are skipped, so a cut beyond the edge counts only the part
          // of the cell inside the image.
          if (x >= image.width || y >= image.height) continue;
          const uint8_t* p = image.pixels.data() + (y * image.width + x) * 4;
          histogram[{p[0], p[1], p[2], p[3]}] += 1;
        }
      }
      std::vector<ColorCount> entries;
      for (const auto& [color, count] : histogram) entries.push_back({color, count});
      std::stable_sort(entries.begin(), entries.end(), sort_color_counts);
      if (entries.empty()) continue;
      uint8_t* d = out.pixels.data() + (uint64_t(j) * out.width + i) * 4;
      std::copy(entries[0].color.begin(), entries[0].color.end(), d);
    }
  }
  return out;
}

}  // namespace tessary::dot_smither::reference
