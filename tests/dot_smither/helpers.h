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

}  // namespace tessary::dot_smither::testing
