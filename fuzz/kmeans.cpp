// The fast k-means reduction against the plain one: a small image and a colour count from the input,
// reduced at every instruction-set level; every level must give the plain form's image.
//
// Input: byte 0 the width - 1 (at most 64), byte 1 the height - 1 (at most 64), byte 2 the colour count
// - 1, byte 3 picks how the pixels are drawn from the rest (plain bytes, or a few colours repeated so
// that equal colours and large clusters come up).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dot_smither/engine.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary::dot_smither;
  if (size < 5) return 0;
  const uint32_t w = data[0] % 64 + 1, h = data[1] % 64 + 1, colors = uint32_t(data[2]) + 1;
  const uint8_t mode = data[3] % 3;
  const uint8_t* rest = data + 4;
  const size_t left = size - 4;
  RgbaImage img(w, h);
  for (size_t i = 0; i < img.pixels.size(); ++i) {
    if (mode == 0) {
      // The bytes as they come, repeated; alpha as given.
      img.pixels[i] = rest[i % left];
    } else {
      // A palette of up to 8 colours from the first bytes, the later bytes choosing among them; in
      // mode 2 every pixel is opaque.
      const size_t pixel = i / 4, channel = i % 4;
      const size_t entries = std::min<size_t>(8, std::max<size_t>(1, left / 4));
      const size_t pick = rest[(entries * 4 + pixel) % left] % entries;
      const uint8_t v = rest[(pick * 4 + channel) % left];
      img.pixels[i] = channel == 3 && mode == 2 ? 255 : v;
    }
  }
  const PixelArtConfig config = PixelArtConfig::with_color_count(colors);
  auto plain = reference::kmeans_quantize(img, config);
  FUZZ_CHECK(plain.ok());
  for (VectorLevel level : {VectorLevel::Baseline, VectorLevel::Avx2, VectorLevel::Avx512}) {
    limit_vector_level(level);
    auto fast = kmeans_quantize(img, config);
    FUZZ_CHECK(fast.ok());
    FUZZ_CHECK(*fast == *plain);
  }
  limit_vector_level(VectorLevel::Avx512);
  return 0;
}
