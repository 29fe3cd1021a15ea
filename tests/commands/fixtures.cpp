/*
 * Builds small images for tests in memory: a fixed gradient, its PNG and JPEG encodings, a PNG of
 * pseudo-random bytes, and a Base64 decoder for reading data URLs back. The encoders report
 * failure through a result value, and these helpers turn such a failure into a thrown
 * `std::runtime_error`, so a broken fixture stops the test instead of passing empty bytes on.
 */
#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "image/test_files.h"

namespace fixtures {

std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height) {
  // The cast to `size_t` comes before the multiplication, so large sizes do not overflow 32-bit
  // arithmetic.
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * width + x) * 4];
      // The product wraps modulo 256 through the cast; for example, x = 7 gives 280, which is
      // stored as 24.
      p[0] = std::uint8_t(x * 40);
      p[1] = std::uint8_t(y * 40);
      p[2] = 100;
      p[3] = 255;
    }
  }
  return px;
}

std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height) {
  auto png = tessary::image::encode_png_rgba8(width, height, gradient_rgba(width, height));
  if (!png.ok()) throw std::runtime_error(png.error());
  return *png;
}

std::vector<std::uint8_t> png_of(const tessary::image::Image& image) {
  auto png = tessary::image::encode_png(image);
  if (!png.ok()) throw std::runtime_error(png.error());
  return *png;
}

std::vector<std::uint8_t> jpeg_bytes(std::uint32_t width, std::uint32_t height) {
  auto rgba = gradient_rgba(width, height);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t(width) * height * 3);
  // Every fourth byte, the alpha, is skipped, leaving the three colour bytes of each pixel.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  return tessary::image::testing::make_jpeg(width, height, 3, rgb);
}

std::vector<std::uint8_t> noise_png(std::uint32_t width, std::uint32_t height) {
  tessary::image::Image noise;
  noise.width = width;
  noise.height = height;
  noise.data.resize(std::size_t(width) * height * 4);
  // The seed is fixed, so every run produces the same bytes; only the top byte of each new state
  // is kept.
  std::uint32_t state = 1;
  for (auto& b : noise.data) b = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
  return png_of(noise);
}

std::vector<std::uint8_t> base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    // Characters outside the alphabet, including the `=` padding and any line breaks, are skipped,
    // not rejected.
    if (v < 0) continue;
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    // A byte is emitted once eight bits have gathered. Two characters give 12 bits, which yields
    // one byte and leaves 4 bits that are dropped at the end. Older bits shifting out of the
    // 32-bit accumulator never matter, because only the low bits are read.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(std::uint8_t(acc >> bits));
    }
  }
  return out;
}

}  // namespace fixtures
