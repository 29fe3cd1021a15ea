#pragma once
// The pixel-art engine: the bytes of one PNG or JPEG image become a small PNG with one pixel per grid
// cell. Pure computation on the caller's thread; the same arguments always give the same result.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::dot_smither {

// A palette colour.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr uint32_t MAX_IMAGE_SIDE = 10000;
inline constexpr uint32_t MIN_DETECT_SIDE = 3;

// Tuning of one call; only color_count comes from the caller.
struct PixelArtConfig {
  uint64_t color_count = 16;
  uint64_t seed = 42;
  uint64_t max_iterations = 15;
  double peak_fraction = 0.2;
  uint64_t peak_spacing = 4;
  double search_fraction = 0.35;
  double search_min = 2.0;
  double peak_strength = 0.5;
  uint64_t min_cut_count = 4;
  uint64_t fallback_divisions = 64;
  double max_axis_ratio = 1.8;

  static PixelArtConfig with_color_count(uint64_t count) {
    PixelArtConfig c;
    c.color_count = count;
    return c;
  }
};

class PixelArtError {
 public:
  enum class Kind { Image, Input, Processing };

  static PixelArtError Image(std::string codec_text) { return {Kind::Image, std::move(codec_text)}; }
  static PixelArtError Input(std::string message) { return {Kind::Input, std::move(message)}; }
  static PixelArtError Processing(std::string message) { return {Kind::Processing, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // "画像エラー: ", "入力エラー: " or "処理エラー: " followed by the detail.
  std::string display() const;

  friend bool operator==(const PixelArtError&, const PixelArtError&) = default;

 private:
  PixelArtError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

struct PixelArt {
  std::vector<uint8_t> png;  // 8-bit RGBA PNG, one pixel per grid cell
  uint32_t grid_size = 1;    // the given size raised to at least 1, or the detected size
};

// image_bytes: a whole PNG or JPEG file (format recognised from the content). color_count: colours of
// the k-means reduction, ignored when a palette is given. grid_size: cell size in pixels (0 acts as 1),
// detected when absent. palette: map onto these colours instead of reducing by k-means.
Result<PixelArt, PixelArtError> render_pixel_art(std::span<const uint8_t> image_bytes, uint32_t color_count,
                                                 std::optional<uint32_t> grid_size,
                                                 const std::optional<std::vector<Rgb>>& palette);

}  // namespace tessary::dot_smither
