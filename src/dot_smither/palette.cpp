// Palette mapping: every opaque pixel takes the nearest palette entry by squared RGB distance, the
// earliest entry among equals; transparent pixels are copied as they are.
#include <algorithm>

#include "dot_smither/engine.h"

namespace tessary::dot_smither {

RgbaImage remap_to_palette(const RgbaImage& image, std::span<const Rgb> palette) {
  RgbaImage out(image.width, image.height);
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  const uint64_t n = uint64_t(image.width) * image.height;
  // Equal colours map to the same entry; a small direct-mapped cache of recent answers spares most
  // searches without growing with the number of distinct colours.
  constexpr size_t CACHE_SIZE = size_t(1) << 16;
  std::vector<uint64_t> cache(CACHE_SIZE, UINT64_MAX);  // colour << 32 | entry
  auto nearest = [&](uint8_t r, uint8_t g, uint8_t b) -> uint32_t {
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    uint64_t& slot = cache[(key * 0x9E3779B1u) >> 16];
    if ((slot >> 32) == key) return uint32_t(slot);
    uint64_t best_distance = UINT64_MAX;
    uint32_t best = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
      const int64_t dr = int64_t(r) - palette[i].r, dg = int64_t(g) - palette[i].g, db = int64_t(b) - palette[i].b;
      const uint64_t d = uint64_t(dr * dr + dg * dg + db * db);
      if (d < best_distance) {
        best_distance = d;
        best = uint32_t(i);
      }
    }
    slot = uint64_t(key) << 32 | best;
    return best;
  };
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* s = src + 4 * i;
    uint8_t* d = dst + 4 * i;
    if (s[3] == 0) {
      std::copy(s, s + 4, d);
      continue;
    }
    const Rgb& c = palette[nearest(s[0], s[1], s[2])];
    d[0] = c.r;
    d[1] = c.g;
    d[2] = c.b;
    d[3] = s[3];
  }
  return out;
}

}  // namespace tessary::dot_smither
