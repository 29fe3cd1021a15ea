#pragma once
// The steps of the engine, reachable for tests and the benchmark. Callers outside the engine use
// dot_smither.h only. The sections follow a conversion from start to end; each names its files.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dot_smither/dot_smither.h"

namespace tessary::dot_smither {

// Working image: rows from the top, 4 bytes a pixel (red, green, blue, alpha).
struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;

  RgbaImage() = default;
  RgbaImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(uint64_t(w) * h * 4, 0) {}
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// Ascending pixel positions of one axis, first 0, last the axis length.
using CutList = std::vector<uint64_t>;

// --- palette mapping (palette.cpp) -------------------------------------------------------------------

RgbaImage remap_to_palette(const RgbaImage& image, std::span<const Rgb> palette);

// --- colour reduction by seeded k-means (generator.cpp, kmeans*.cpp) ---------------------------------

inline constexpr float CONVERGENCE_LIMIT = 0.01f;

// ChaCha8 keystream keyed from a 64-bit seed by the PCG32 seed expansion.
class SeededGenerator {
 public:
  explicit SeededGenerator(uint64_t seed);
  // A generator with the given key words, for checking the keystream against published vectors.
  static SeededGenerator with_key(const std::array<uint32_t, 8>& key);
  uint32_t next_word32();
  uint64_t next_word64();
  uint64_t pick_uniform(uint64_t n);
  Result<uint64_t, std::string> pick_weighted(std::span<const float> weights);
  // pick_weighted when the weights' running totals are known already: prefix[i] is the total of
  // weights 0..i, added one after another in single precision; total is the sum of all of them.
  uint64_t pick_weighted_from_prefix(std::span<const float> prefix, float total);
  // The draw of pick_weighted for weights summing to total (> 0): the picked index is the first whose
  // running total exceeds the returned value.
  float weighted_threshold(float total);

  const std::array<uint32_t, 8>& key() const { return key_; }

 private:
  SeededGenerator() = default;
  void refill();
  std::array<uint32_t, 8> key_{};
  uint64_t counter_ = 0;
  std::array<uint32_t, 64> buffer_{};
  unsigned index_ = 64;
};

Result<RgbaImage, PixelArtError> kmeans_quantize(const RgbaImage& image, const PixelArtConfig& config);
// The same result, reusing the image's memory for it (no second full-size buffer to allocate and touch).
Result<RgbaImage, PixelArtError> kmeans_quantize(RgbaImage&& image, const PixelArtConfig& config);

// --- instruction sets of the fast steps (vector_level.cpp) -------------------------------------------

// The fast steps use the widest vector instructions the processor offers, up to this level (default:
// the widest). Every level gives the same bits; the tests run each level the machine has.
enum class VectorLevel { Baseline, Avx2, Avx512 };
void limit_vector_level(VectorLevel level);

// --- grid detection (grid.cpp) -----------------------------------------------------------------------

using EdgeProfile = std::vector<double>;
inline constexpr double STEP_TOLERANCE = 1.2;

struct Grid {
  CutList xs, ys;
  uint32_t grid_size = 1;
};

Result<Grid, PixelArtError> detect_grid(const RgbaImage& image, const PixelArtConfig& config);
std::pair<EdgeProfile, EdgeProfile> edge_profiles(const RgbaImage& image);
// Forward differences: entry i sums |lum(i) - lum(i - 1)| across position i (entry 0 stays 0). The
// centred differences of edge_profiles see a sharp border between two flat blocks as two equal
// neighbouring entries, which is no peak, so clean enlarged pixel art shows no step there; here the
// same border is a single maximum at the first pixel of the new block. Used only when the centred
// profiles give no step on either axis.
std::pair<EdgeProfile, EdgeProfile> forward_profiles(const RgbaImage& image);
std::optional<double> estimate_step(const EdgeProfile& profile, const PixelArtConfig& config);
std::vector<double> position_gaps(std::span<const uint64_t> positions);
double combine_axis_steps(std::optional<double> sx, std::optional<double> sy, uint64_t width, uint64_t height,
                          const PixelArtConfig& config);
Result<CutList, PixelArtError> walk_cuts(const EdgeProfile& profile, double step, uint64_t length,
                                         const PixelArtConfig& config);
std::pair<CutList, CutList> reconcile_axes(const EdgeProfile& px, const EdgeProfile& py, const CutList& cx,
                                           const CutList& cy, uint64_t width, uint64_t height,
                                           const PixelArtConfig& config);
CutList check_axis_cuts(const EdgeProfile& profile, const CutList& cuts, uint64_t length, uint64_t other_count,
                        uint64_t other_length, const PixelArtConfig& config);
CutList regular_cuts(const EdgeProfile& profile, uint64_t length, double step, uint64_t least_count,
                     const PixelArtConfig& config);
CutList normalize_cuts(CutList cuts, uint64_t length);
uint32_t grid_size_from_cuts(const CutList& xs, const CutList& ys, uint64_t width, uint64_t height);
// Everything of detect_grid after the profiles and their steps: the common step, the walked cuts, the
// check of the axes against each other and the grid size.
Result<Grid, PixelArtError> grid_from_profiles(const EdgeProfile& px, const EdgeProfile& py, std::optional<double> sx,
                                               std::optional<double> sy, uint64_t width, uint64_t height,
                                               const PixelArtConfig& config);

// --- cuts of a given grid size and cell resampling (pipeline.cpp, resample.cpp) ----------------------

CutList fixed_cuts(uint64_t length, uint64_t step);
Result<RgbaImage, PixelArtError> resample_cells(const RgbaImage& image, const CutList& xs, const CutList& ys);

// --- plain transcriptions, the reference for the fast steps (reference.cpp) --------------------------

namespace reference {
Result<RgbaImage, PixelArtError> kmeans_quantize(const RgbaImage& image, const PixelArtConfig& config);
Result<RgbaImage, PixelArtError> resample_cells(const RgbaImage& image, const CutList& xs, const CutList& ys);
}  // namespace reference

// --- the whole conversion with a choice of path (pipeline.cpp) ---------------------------------------

enum class EnginePath { Fast, Reference };

// render_pixel_art with the choice of the k-means and resampling implementation.
Result<PixelArt, PixelArtError> render_pixel_art_with(EnginePath path, std::span<const uint8_t> image_bytes,
                                                      uint32_t color_count, std::optional<uint32_t> grid_size,
                                                      const std::optional<std::vector<Rgb>>& palette);

}  // namespace tessary::dot_smither
