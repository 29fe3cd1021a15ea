// Format recognition and conversion of decoded images to 8-bit RGBA.
#include "image/image.h"

#include <cstring>
#include <utility>

namespace tessary::image {

bool has_png_signature(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof PNG_SIGNATURE && std::memcmp(bytes.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

Result<Image, std::string> decode_image(std::span<const uint8_t> bytes, uint32_t max_side, bool rgba8_room) {
  if (has_png_signature(bytes)) return decode_png(bytes, max_side, rgba8_room);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return decode_jpeg(bytes, max_side, rgba8_room);
  }
  return Err(std::string("the image format could not be determined (neither PNG nor JPEG)"));
}

namespace {

// Pixel p of the image as 8-bit RGBA: grey copied to red, green and blue; no alpha gives 255; 16-bit
// samples by (v+128)/257. Every sample of the pixel is read before anything is written.
inline void rgba8_pixel(const uint8_t* src, unsigned ch, bool wide, uint64_t p, uint8_t* d) {
  auto sample = [&](uint64_t i) -> uint8_t {
    if (wide) {
      uint16_t v;
      std::memcpy(&v, src + 2 * i, 2);
      return uint8_t((uint32_t(v) + 128) / 257);
    }
    return src[i];
  };
  const uint64_t s = p * ch;
  uint8_t v[4];
  switch (ch) {
    case 1:
      v[0] = v[1] = v[2] = sample(s);
      v[3] = 255;
      break;
    case 2:
      v[0] = v[1] = v[2] = sample(s);
      v[3] = sample(s + 1);
      break;
    case 3:
      v[0] = sample(s);
      v[1] = sample(s + 1);
      v[2] = sample(s + 2);
      v[3] = 255;
      break;
    default:
      v[0] = sample(s);
      v[1] = sample(s + 1);
      v[2] = sample(s + 2);
      v[3] = sample(s + 3);
      break;
  }
  std::memcpy(d, v, 4);
}

}  // namespace

std::vector<uint8_t> image_to_rgba8(const Image& image) {
  const uint64_t pixels = uint64_t(image.width) * image.height;
  const unsigned ch = image.channels;
  std::vector<uint8_t> out(pixels * 4);
  if (ch < 1 || ch > 4 || image.data.size() < image.byte_size()) return out;
  for (uint64_t p = 0; p < pixels; ++p)
    rgba8_pixel(image.data.data(), ch, image.bit_depth == 16, p, out.data() + 4 * p);
  return out;
}

std::vector<uint8_t> image_to_rgba8(Image&& image) {
  const uint64_t pixels = uint64_t(image.width) * image.height;
  const unsigned ch = image.channels;
  const bool wide = image.bit_depth == 16;
  const uint64_t in_bytes = uint64_t(ch) * (wide ? 2 : 1);
  // A layout of more than 4 bytes a pixel (16-bit colour) is copied, so that its larger block is given
  // back now rather than held as the RGBA image's.
  if (ch < 1 || ch > 4 || in_bytes > 4 || image.data.size() < image.byte_size() || image.data.capacity() < pixels * 4) {
    std::vector<uint8_t> out = image_to_rgba8(std::as_const(image));
    image.data = {};
    return out;
  }
  // In the decoded image's own memory, going backward from the end, so that no sample is overwritten
  // before it is read.
  std::vector<uint8_t> out = std::move(image.data);
  image.data = {};
  if (in_bytes == 4) {
    if (!wide) return out;  // 8-bit RGBA already
    for (uint64_t p = 0; p < pixels; ++p) rgba8_pixel(out.data(), ch, wide, p, out.data() + 4 * p);
    return out;
  }
  out.resize(pixels * 4);
  for (uint64_t p = pixels; p-- > 0;) rgba8_pixel(out.data(), ch, wide, p, out.data() + 4 * p);
  return out;
}

uint64_t rgba8_capacity(const Image& image) { return uint64_t(image.width) * image.height * 4; }

}  // namespace tessary::image
