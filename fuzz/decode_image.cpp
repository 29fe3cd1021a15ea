// Image decoding from content: PNG and JPEG through decode_image, then the conversion to 8-bit RGBA.
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "image/image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary::image;
  auto image = decode_image(std::span<const uint8_t>(data, size));
  if (!image.ok()) {
    FUZZ_CHECK(!image.error().empty());
    return 0;
  }
  FUZZ_CHECK(image->byte_size() <= MAX_DECODED_BYTES);
  FUZZ_CHECK(image->data.size() == image->byte_size());
  FUZZ_CHECK(image_to_rgba8(*image).size() == uint64_t(image->width) * image->height * 4);
  return 0;
}
