// Image decoding from content: PNG and JPEG through decode_image, then the conversion to 8-bit RGBA.
//
// Inputs whose header announces more than 2^22 pixels are skipped: a few bytes can announce half a
// gigabyte of pixels, whose decoding takes minutes under the sanitizers and reaches nothing that a
// smaller image does not (the size limits and the memory budget have tests of their own).
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "image/image.h"

namespace {

constexpr uint64_t MAX_FUZZ_PIXELS = uint64_t(1) << 22;

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// The pixel count the header announces, or 0 when no header is found.
uint64_t announced_pixels(std::span<const uint8_t> b) {
  if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P') return uint64_t(be32(&b[16])) * be32(&b[20]);
  // JPEG: walk the marker segments up to the first frame header (SOF0 to SOF15 but DHT, JPG, DAC),
  // stepping over stray bytes between segments as libjpeg-turbo does.
  for (size_t at = 2; at + 9 <= b.size();) {
    if (b[at] != 0xFF || b[at + 1] == 0xFF || b[at + 1] == 0x00) {
      ++at;
      continue;
    }
    const uint8_t marker = b[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return uint64_t(be16(&b[at + 5])) * be16(&b[at + 7]);
    at += (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01 ? 2 : 2 + be16(&b[at + 2]);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary::image;
  const std::span<const uint8_t> bytes(data, size);
  if (announced_pixels(bytes) > MAX_FUZZ_PIXELS) return 0;
  auto image = decode_image(bytes);
  if (!image.ok()) {
    FUZZ_CHECK(!image.error().empty());
    return 0;
  }
  FUZZ_CHECK(image->byte_size() <= MAX_DECODED_BYTES);
  FUZZ_CHECK(image->data.size() == image->byte_size());
  FUZZ_CHECK(image_to_rgba8(*image).size() == uint64_t(image->width) * image->height * 4);
  return 0;
}
