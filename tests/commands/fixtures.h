#pragma once
// Tiny image files made by the tests themselves.

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace fixtures {

// A width × height RGBA image whose pixel (x, y) is (x * 40, y * 40, 100, 255).
std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> png_of(const tessary::image::Image& image);
std::vector<std::uint8_t> jpeg_bytes(std::uint32_t width, std::uint32_t height);
// An RGBA PNG of pseudo-random pixels, which do not compress: about 4 bytes a pixel.
std::vector<std::uint8_t> noise_png(std::uint32_t width, std::uint32_t height);

// Decodes a data URL's Base64 part.
std::vector<std::uint8_t> base64_decode(const std::string& text);

}  // namespace fixtures
