#pragma once
// libspng's own whole-image encode with its default settings, which scores every row: the reference
// the PNG encoder's bytes are held to, by the encoder's test and by png_bench.
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/image.h"

namespace tessary::image::testing {

// One spng_encode_image call over the whole image; empty when libspng refuses it.
inline std::vector<uint8_t> scored_encode(const Image& image) {
  static constexpr uint8_t color_types[] = {0, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                                            SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = image.bit_depth;
  ihdr.color_type = color_types[image.channels];
  std::vector<uint8_t> png;
  if (spng_set_ihdr(ctx, &ihdr) == 0 &&
      spng_encode_image(ctx, image.data.data(), image.data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    size_t len = 0;
    int error = 0;
    auto* buf = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &len, &error));
    png.assign(buf, buf + len);
    std::free(buf);
  }
  spng_ctx_free(ctx);
  return png;
}

}  // namespace tessary::image::testing
