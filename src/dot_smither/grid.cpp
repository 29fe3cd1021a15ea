// Grid detection: luminance-edge profiles (centred differences, forward ones where those find no step),
// a common step from the spacing of their peaks, cuts walked along each axis towards strong edges, and
// a check of the two axes against each other.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dot_smither/engine.h"

namespace tessary::dot_smither {
namespace {

// Real to unsigned, fraction dropped; below 0 and not-a-number give 0.
inline uint64_t truncated(double v) {
  if (!(v > 0.0)) return 0;
  // A value at or above 2^64 would overflow the cast, so it saturates at the largest uint64_t
  // instead.
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(v);
}
inline int64_t rounded(double v) { return int64_t(std::round(v)); }  // halves away from zero

// An empty profile gives 0/0, which is NaN. walk_cuts rejects empty profiles before calling this,
// and regular_cuts uses a threshold of 0 for them.
double profile_mean(const EdgeProfile& p) {
  double sum = 0.0;
  for (double v : p) sum += v;
  return sum / double(p.size());
}

// A fully transparent pixel counts as black whatever its colour bytes. Otherwise the Rec. 601
// weights apply, with red and green added before blue.
inline double luma(const uint8_t* p) {
  if (p[3] == 0) return 0.0;
  const double r = 0.299 * p[0];
  const double g = 0.587 * p[1];
  const double b = 0.114 * p[2];
  return (r + g) + b;
}

}  // namespace

// px[x] sums |luma(x+1) - luma(x-1)| over every row, so the first and last columns stay 0. py[y]
// sums, across the row, the difference between row y+1 and row y-1, so the first and last rows
// stay 0.
std::pair<EdgeProfile, EdgeProfile> edge_profiles(const RgbaImage& image) {
  const uint64_t w = image.width, h = image.height;
  EdgeProfile px(w, 0.0), py(h, 0.0);
  // Three rows of luminance at a time: y - 1, y and y + 1.
  std::vector<double> rows[3];
  for (auto& r : rows) r.assign(w, 0.0);
  auto fill = [&](std::vector<double>& row, uint64_t y) {
    const uint8_t* p = image.pixels.data() + y * w * 4;
    for (uint64_t x = 0; x < w; ++x) row[x] = luma(p + 4 * x);
  };
  if (h > 0) fill(rows[1], 0);
  if (h > 1) fill(rows[2], 1);
  for (uint64_t y = 0; y < h; ++y) {
    const std::vector<double>& cur = rows[1];
    for (uint64_t x = 1; x + 1 < w; ++x) px[x] += std::abs(cur[x + 1] - cur[x - 1]);
    if (y >= 1 && y + 1 < h) {
      const std::vector<double>& up = rows[0];
      const std::vector<double>& down = rows[2];
      double sum = 0.0;
      for (uint64_t x = 0; x < w; ++x) sum += std::abs(down[x] - up[x]);
      py[y] = sum;
    }
    // The swaps leave rows[0] holding row y and rows[1] holding row y+1, and the old y-1 buffer is
    // refilled with row y+2. When there is no row y+2 that buffer keeps stale values, but it is
    // only read while y+1 < h.
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
    if (y + 2 < h) fill(rows[2], y + 2);
  }
  return {std::move(px), std::move(py)};
}

// These are backward differences, so index 0 stays 0. A single sharp border gives one strict peak
// at the first pixel past it. A centred difference instead gives two equal neighbours there, and
// neither of them is a strict local maximum.
std::pair<EdgeProfile, EdgeProfile> forward_profiles(const RgbaImage& image) {
  const uint64_t w = image.width, h = image.height;
  EdgeProfile fx(w, 0.0), fy(h, 0.0);
  std::vector<double> above(w, 0.0), row(w, 0.0);
  for (uint64_t y = 0; y < h; ++y) {
    const uint8_t* p = image.pixels.data() + y * w * 4;
    for (uint64_t x = 0; x < w; ++x) row[x] = luma(p + 4 * x);
    for (uint64_t x = 1; x < w; ++x) fx[x] += std::abs(row[x] - row[x - 1]);
    if (y >= 1) {
      double sum = 0.0;
      for (uint64_t x = 0; x < w; ++x) sum += std::abs(row[x] - above[x]);
      fy[y] = sum;
    }
    std::swap(above, row);
  }
  return {std::move(fx), std::move(fy)};
}

// The positions must be ascending, otherwise the unsigned difference wraps.
std::vector<double> position_gaps(std::span<const uint64_t> positions) {
  std::vector<double> gaps;
  for (size_t i = 1; i < positions.size(); ++i) gaps.push_back(double(positions[i] - positions[i - 1]));
  return gaps;
}

// Peaks are strict local maxima above peak_fraction times the largest non-NaN value. A peak is
// kept only if it lies at least peak_spacing past the last kept one. The result is the middle gap,
// or the upper middle for an even count: kept peaks 4, 12, 21, 28 give gaps 7, 8, 9 and a step of
// 8.
std::optional<double> estimate_step(const EdgeProfile& p, const PixelArtConfig& config) {
  const size_t n = p.size();
  if (n == 0) return std::nullopt;
  double m = 0.0;
  bool any = false;
  for (double v : p) {
    if (std::isnan(v)) continue;
    if (!any || v > m) m = v;
    any = true;
  }
  // An all-NaN or all-zero profile has no step.
  if (!any || m == 0.0) return std::nullopt;
  const double floor_value = m * config.peak_fraction;
  std::vector<uint64_t> peaks;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (p[i] > floor_value && p[i] > p[i - 1] && p[i] > p[i + 1]) peaks.push_back(i);
  }
  if (peaks.size() < 2) return std::nullopt;
  std::vector<uint64_t> kept{peaks[0]};
  for (size_t i = 1; i < peaks.size(); ++i) {
    if (peaks[i] >= kept.back() + config.peak_spacing) kept.push_back(peaks[i]);
  }
  if (kept.size() < 2) return std::nullopt;
  std::vector<double> gaps = position_gaps(kept);
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

// If both steps exist and their ratio is at most max_axis_ratio, the result is their mean (8 and
// 10 give 9). Otherwise the smaller step is used. With one step it is used as is. With none, the
// result is the shorter side divided by fallback_divisions, but never below 1.
double combine_axis_steps(std::optional<double> sx, std::optional<double> sy, uint64_t width, uint64_t height,
                          const PixelArtConfig& config) {
  if (sx && sy) {
    const double ratio = *sx > *sy ? *sx / *sy : *sy / *sx;
    if (ratio > config.max_axis_ratio) return std::min(*sx, *sy);
    return (*sx + *sy) * 0.5;
  }
  if (sx) return *sx;
  if (sy) return *sy;
  return std::max(double(std::min(width, height)) / double(config.fallback_divisions), 1.0);
}

// The result starts at 0 and ends with length. Each cut looks for the strongest edge within
// ±window of the expected position pos + step, starting strictly after pos. With step 8 and window
// 2, the first search covers 6..9. If no edge in the window beats peak_strength times the mean,
// the expected position, truncated, is cut.
Result<CutList, PixelArtError> walk_cuts(const EdgeProfile& p, double step, uint64_t length,
                                         const PixelArtConfig& config) {
  if (p.empty()) return Err(PixelArtError::Processing("空のプロファイルでは処理できません"));
  CutList cuts{0};
  const double threshold = profile_mean(p) * config.peak_strength;
  const double product = step * config.search_fraction;
  // A NaN step falls back to search_min.
  const double window = std::isnan(product) ? config.search_min : std::max(product, config.search_min);
  const double len = double(length);
  double pos = 0.0;
  while (len > pos) {
    const double e = pos + step;
    if (e >= len) {
      cuts.push_back(length);
      break;
    }
    const uint64_t lo = std::max(truncated(e - window), truncated(pos + 1.0));
    const uint64_t hi = std::min(truncated(e + window), length);
    // No integer position fits the window, so the walk moves on without a cut.
    if (hi <= lo) {
      pos = e;
      continue;
    }
    uint64_t best = lo;
    const uint64_t end = std::min<uint64_t>(hi, p.size());
    // Ties keep the lowest index, and the scan stops at the profile's end even when hi lies beyond
    // it.
    for (uint64_t i = lo + 1; i < end; ++i) {
      if (p[i] > p[best]) best = i;
    }
    // If lo lies past the profile's end, no edge is read and the expected position is cut.
    if (best < p.size() && p[best] > threshold) {
      cuts.push_back(best);
      pos = double(best);
    } else {
      cuts.push_back(truncated(e));
      pos = e;
    }
  }
  return cuts;
}

// Each cut is clamped into [0, length], both ends are added if missing, then the list is sorted
// and deduplicated. With length 10, {5, 12, 5} becomes {0, 5, 10}.
CutList normalize_cuts(CutList cuts, uint64_t length) {
  if (length == 0) return {0};
  for (auto& c : cuts) c = std::min(c, length);
  if (std::find(cuts.begin(), cuts.end(), 0) == cuts.end()) cuts.push_back(0);
  if (std::find(cuts.begin(), cuts.end(), length) == cuts.end()) cuts.push_back(length);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

CutList regular_cuts(const EdgeProfile& p, uint64_t length, double step, uint64_t least_count,
                     const PixelArtConfig& config) {
  if (length == 1) return {0, 1};
  if (length == 0) return {0};
  // Segments are round(length / step), raised to least_count - 1 and to 1, and capped at length.
  // Length 100 with step 12 gives 8 segments of 12.5 when least_count is at most 9.
  const uint64_t n = (std::isfinite(step) && step > 0.0) ? truncated(std::round(double(length) / step)) : 0;
  const uint64_t segments = std::min(length, std::max({least_count > 0 ? least_count - 1 : 0, n, uint64_t(1)}));
  const double cell = double(length) / double(segments);
  const double threshold = p.empty() ? 0.0 : profile_mean(p) * config.peak_strength;
  const double window = std::max(config.search_fraction * cell, config.search_min);
  const int64_t L = int64_t(length);
  CutList cuts{0};
  for (uint64_t i = 1; i < segments; ++i) {
    const int64_t last = int64_t(cuts.back());
    if (last + 1 >= L) break;
    const double t = double(i) * cell;
    // Each interior cut snaps to the strongest edge within ±window of i * cell, strictly after the
    // previous cut and at most L - 1.
    int64_t lo = std::max(int64_t(std::floor(t - window)), last + 1);
    int64_t hi = std::min(int64_t(std::ceil(t + window)), L - 1);
    // When the whole window lies at or before the last cut, the search shrinks to the single
    // position last + 1.
    if (hi < lo) lo = hi = last + 1;
    int64_t best = lo;
    // Positions past the profile read as 0.
    double best_value = lo < int64_t(p.size()) ? p[size_t(lo)] : 0.0;
    for (int64_t q = lo + 1; q <= hi && q < int64_t(p.size()); ++q) {
      if (p[size_t(q)] > best_value) {
        best_value = p[size_t(q)];
        best = q;
      }
    }
    int64_t cut;
    // If even the best edge is below the threshold, the rounded ideal position is used instead,
    // pushed into (last, L - 1].
    if (threshold > best_value) {
      cut = rounded(t);
      if (cut <= last) cut = last + 1;
      if (cut > L - 1) cut = L - 1;
    } else {
      cut = best;
    }
    cuts.push_back(uint64_t(cut));
  }
  if (cuts.back() != length) cuts.push_back(length);
  return normalize_cuts(std::move(cuts), length);
}

// The cuts are kept when they have at least `need` entries and, if the other axis has enough cells
// to compare, their cell size is within max_axis_ratio of the other axis's in either direction.
// Otherwise regular_cuts rebuilds them with a step taken from the other axis's cell,
// fallback_divisions, the current cells, or the whole length.
CutList check_axis_cuts(const EdgeProfile& p, const CutList& cuts, uint64_t length, uint64_t other_count,
                        uint64_t other_length, const PixelArtConfig& config) {
  if (length == 0) return {0};
  CutList c = normalize_cuts(cuts, length);
  const uint64_t need = std::min(length + 1, std::max<uint64_t>(config.min_cut_count, 2));
  const uint64_t cells = c.size() > 0 ? c.size() - 1 : 0;
  const uint64_t other_cells = other_count > 0 ? other_count - 1 : 0;
  double step;
  if (other_length != 0 && other_cells >= need - 1) {
    // After normalize_cuts, both 0 and length are present, so cells is at least 1.
    const double cell = double(length) / double(cells);
    const double other_cell = double(other_length) / double(other_cells);
    const double ratio = cell / other_cell;
    if (ratio <= config.max_axis_ratio && c.size() >= need && ratio >= 1.0 / config.max_axis_ratio) return c;
    step = other_cell;
  } else {
    if (c.size() >= need) return c;
    if (config.fallback_divisions > 1)
      step = double(length) / double(config.fallback_divisions);
    else if (c.size() >= 2)
      step = double(length) / double(cells);
    else
      step = double(length);
  }
  // Step 1 asks regular_cuts for one segment per pixel, up to the cap.
  if (step == 0.0 || !std::isfinite(step)) step = 1.0;
  return regular_cuts(p, length, step, need, config);
}

std::pair<CutList, CutList> reconcile_axes(const EdgeProfile& px, const EdgeProfile& py, const CutList& cx,
                                           const CutList& cy, uint64_t width, uint64_t height,
                                           const PixelArtConfig& config) {
  // Both checks compare against the other axis's unchecked cuts, so their order does not matter.
  CutList x1 = check_axis_cuts(px, cx, width, cy.size(), height, config);
  CutList y1 = check_axis_cuts(py, cy, height, cx.size(), width, config);
  auto cell_size = [](const CutList& c, uint64_t len) {
    const uint64_t cells = c.size() > 1 ? c.size() - 1 : 0;
    return double(len) / double(std::max<uint64_t>(cells, 1));
  };
  const double sx = cell_size(x1, width), sy = cell_size(y1, height);
  const double ratio = sx > sy ? sx / sy : sy / sx;
  // If the checked cells still differ by more than max_axis_ratio, each axis whose cell exceeds
  // the smaller cell times STEP_TOLERANCE is rebuilt at the smaller cell size.
  if (ratio > config.max_axis_ratio) {
    const double k = std::min(sx, sy);
    const double limit = k * STEP_TOLERANCE;
    if (sx > limit) x1 = regular_cuts(px, width, k, config.min_cut_count, config);
    if (sy > limit) y1 = regular_cuts(py, height, k, config.min_cut_count, config);
  }
  return {std::move(x1), std::move(y1)};
}

// The result is the mean of the two average cell sizes, rounded and clamped to the uint32_t range,
// with 0 lifted to 1. Width 100 with 11 cuts (cell 10) and height 60 with 5 cuts (cell 15) give
// 12.5, which rounds to 13.
uint32_t grid_size_from_cuts(const CutList& xs, const CutList& ys, uint64_t width, uint64_t height) {
  const double a = xs.size() >= 2 ? double(width) / double(xs.size() - 1) : 1.0;
  const double b = ys.size() >= 2 ? double(height) / double(ys.size() - 1) : 1.0;
  double g = std::round((a + b) * 0.5);
  if (!(g > 0.0)) g = 0.0;
  if (g > 4294967295.0) g = 4294967295.0;
  const uint32_t size = uint32_t(g);
  return size <= 1 ? 1 : size;
}

Result<Grid, PixelArtError> grid_from_profiles(const EdgeProfile& px, const EdgeProfile& py, std::optional<double> sx,
                                               std::optional<double> sy, uint64_t width, uint64_t height,
                                               const PixelArtConfig& config) {
  // Both axes are walked with one shared step, and an error from either walk is passed on
  // unchanged.
  const double step = combine_axis_steps(sx, sy, width, height, config);
  auto cx = walk_cuts(px, step, width, config);
  if (!cx) return Err(std::move(cx).error());
  auto cy = walk_cuts(py, step, height, config);
  if (!cy) return Err(std::move(cy).error());
  auto [xs, ys] = reconcile_axes(px, py, *cx, *cy, width, height, config);
  Grid g;
  g.grid_size = grid_size_from_cuts(xs, ys, width, height);
  g.xs = std::move(xs);
  g.ys = std::move(ys);
  return g;
}

Result<Grid, PixelArtError> detect_grid(const RgbaImage& image, const PixelArtConfig& config) {
  const uint64_t w = image.width, h = image.height;
  // Images narrower or shorter than MIN_DETECT_SIDE are rejected.
  if (h < MIN_DETECT_SIDE || w < MIN_DETECT_SIDE) return Err(PixelArtError::Input("画像が小さすぎます (最小 3x3)"));
  auto [px, py] = edge_profiles(image);
  const auto sx = estimate_step(px, config);
  const auto sy = estimate_step(py, config);
  if (!sx && !sy) {
    // No peaks on either axis: most often flat blocks with sharp borders. Their forward differences
    // peak once at each border, which the same step rule, walk and check can then follow.
    auto [fx, fy] = forward_profiles(image);
    const auto fsx = estimate_step(fx, config);
    const auto fsy = estimate_step(fy, config);
    // If the forward profiles give no step either, the centred profiles go on with the fallback
    // step from combine_axis_steps.
    if (fsx || fsy) return grid_from_profiles(fx, fy, fsx, fsy, w, h, config);
  }
  return grid_from_profiles(px, py, sx, sy, w, h, config);
}

}  // namespace tessary::dot_smither
