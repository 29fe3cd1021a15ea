#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "dot_smither/engine.h"
#include "image/image.h"

namespace tessary::dot_smither::testing {

using Px = std::array<uint8_t, 4>;

inline RgbaImage image_of(uint32_t w, uint32_t h, const std::vector<Px>& px) {
  RgbaImage img(w, h);
  for (size_t i = 0; i < px.size() && i < uint64_t(w) * h; ++i) {
    for (int c = 0; c < 4; ++c) img.pixels[4 * i + c] = px[i][c];
  }
  return img;
}

inline RgbaImage filled(uint32_t w, uint32_t h, Px p) { return image_of(w, h, std::vector<Px>(uint64_t(w) * h, p)); }

inline Px pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
  const uint8_t* p = img.pixels.data() + (uint64_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline std::vector<uint8_t> png_of(const RgbaImage& img) {
  return *image::encode_png_rgba8(img.width, img.height, img.pixels);
}

inline RgbaImage decode_rgba(const std::vector<uint8_t>& png) {
  auto d = image::decode_image(png);
  RgbaImage img;
  if (!d) return img;
  img.width = d->width;
  img.height = d->height;
  img.pixels = image::image_to_rgba8(*d);
  return img;
}

// Photo-like content: smooth waves plus per-pixel grain; alpha optional.
inline RgbaImage noise_image(uint32_t w, uint32_t h, uint32_t seed, bool with_alpha = false) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> grain(0, 9);
  RgbaImage img(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.pixels.data() + (uint64_t(y) * w + x) * 4;
      const double base[3] = {128 + 70 * std::sin(0.11 * x + 0.05 * y), 120 + 60 * std::cos(0.07 * y - 0.03 * x),
                              90 + 50 * std::sin(0.05 * (x + y))};
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(base[c] + grain(rng), 0.0, 255.0));
      p[3] = 255;
      if (with_alpha) {
        const uint32_t r = rng() % 4;
        p[3] = r == 0 ? 0 : r == 1 ? uint8_t(rng() % 255 + 1) : 255;
      }
    }
  }
  return img;
}

// Pixel art enlarged by nearest-neighbour sampling: a sprite of dots_w x dots_h dots, each num / den
// pixels wide (pixel X shows dot X * den / num), so a factor of 11 / 2 gives dots of 6 and 5 pixels.
// Dots take random colours of clearly different luminance; with a margin, that many rings of dots
// around the sprite are transparent.
struct Sprite {
  RgbaImage dots, enlarged;
};
inline Sprite enlarged_sprite(uint32_t dots_w, uint32_t dots_h, uint32_t num, uint32_t den, uint32_t seed,
                              uint32_t margin = 0) {
  static const Px colours[] = {{230, 40, 40, 255},   {40, 160, 60, 255}, {50, 60, 200, 255}, {240, 220, 60, 255},
                               {250, 250, 250, 255}, {120, 70, 30, 255}, {20, 20, 20, 255}};
  std::mt19937 rng(seed);
  Sprite s{RgbaImage(dots_w, dots_h), RgbaImage(dots_w * num / den, dots_h * num / den)};
  for (uint32_t y = 0; y < dots_h; ++y) {
    for (uint32_t x = 0; x < dots_w; ++x) {
      const bool clear = x < margin || y < margin || x + margin >= dots_w || y + margin >= dots_h;
      const Px c = clear ? Px{0, 0, 0, 0} : colours[rng() % std::size(colours)];
      std::copy(c.begin(), c.end(), s.dots.pixels.begin() + (uint64_t(y) * dots_w + x) * 4);
    }
  }
  for (uint32_t y = 0; y < s.enlarged.height; ++y) {
    for (uint32_t x = 0; x < s.enlarged.width; ++x) {
      const uint8_t* d = s.dots.pixels.data() + (uint64_t(y) * den / num * dots_w + uint64_t(x) * den / num) * 4;
      std::copy(d, d + 4, s.enlarged.pixels.begin() + (uint64_t(y) * s.enlarged.width + x) * 4);
    }
  }
  return s;
}

}  // namespace tessary::dot_smither::testing
