// Format recognition and conversion of decoded images to 8-bit RGBA.
#include "image/image.h"

#include <cstring>

namespace tessary::image {

Result<Image, std::string> decode_image(std::span<const uint8_t> bytes, uint32_t max_side) {
  static constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), png_signature, 8) == 0) return decode_png(bytes, max_side);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return decode_jpeg(bytes, max_side);
  }
  return Err(std::string("the image format could not be determined (neither PNG nor JPEG)"));
}

std::vector<uint8_t> image_to_rgba8(const Image& image) {
  const uint64_t pixels = uint64_t(image.width) * image.height;
  const unsigned ch = image.channels;
  std::vector<uint8_t> out(pixels * 4);
  if (ch < 1 || ch > 4 || image.data.size() < image.byte_size()) return out;
  const uint8_t* src = image.data.data();
  uint8_t* dst = out.data();
  auto sample = [&](uint64_t i) -> uint8_t {
    if (image.bit_depth == 16) {
      uint16_t v;
      std::memcpy(&v, src + 2 * i, 2);
      return uint8_t((uint32_t(v) + 128) / 257);
    }
    return src[i];
  };
  for (uint64_t p = 0; p < pixels; ++p) {
    const uint64_t s = p * ch;
    uint8_t* d = dst + 4 * p;
    switch (ch) {
      case 1:
        d[0] = d[1] = d[2] = sample(s);
        d[3] = 255;
        break;
      case 2:
        d[0] = d[1] = d[2] = sample(s);
        d[3] = sample(s + 1);
        break;
      case 3:
        d[0] = sample(s);
        d[1] = sample(s + 1);
        d[2] = sample(s + 2);
        d[3] = 255;
        break;
      default:
        d[0] = sample(s);
        d[1] = sample(s + 1);
        d[2] = sample(s + 2);
        d[3] = sample(s + 3);
        break;
    }
  }
  return out;
}

}  // namespace tessary::image
