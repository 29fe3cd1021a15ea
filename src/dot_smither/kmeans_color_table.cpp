// The colour table: the distinct opaque colours of an image in box-key order, found with one bit per
// possible colour, and the colour id of each point.
#include <algorithm>
#include <bit>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither::kmeans {

namespace {

// Colour id of each point = number of present keys below its key.
template <bool HAS_POPCNT>
inline void assign_ids(const BigVector<uint64_t>& present, const BigVector<uint32_t>& rank, ColorTable& t) {
  uint32_t* ids = t.point_color.data();
  uint32_t* mult = t.multiplicity.empty() ? nullptr : t.multiplicity.data();
  const uint64_t* bits = present.data();
  const uint32_t* base = rank.data();
  const size_t n = t.point_color.size();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = ids[i];
    const uint64_t below = bits[key >> 6] & ((uint64_t(1) << (key & 63)) - 1);
    const uint32_t q = base[key >> 6] + uint32_t(HAS_POPCNT ? __builtin_popcountll(below) : std::popcount(below));
    ids[i] = q;
    if (mult) mult[q]++;
  }
}
__attribute__((target("popcnt"))) void assign_ids_popcnt(const BigVector<uint64_t>& present,
                                                         const BigVector<uint32_t>& rank, ColorTable& t) {
  assign_ids<true>(present, rank, t);
}
void assign_ids_base(const BigVector<uint64_t>& present, const BigVector<uint32_t>& rank, ColorTable& t) {
  assign_ids<false>(present, rank, t);
}

}  // namespace

ColorTable build_color_table(const RgbaImage& image, uint64_t color_count, const VectorSets& sets) {
  ColorTable t;
  const uint64_t pixels = uint64_t(image.width) * image.height;
  uint64_t points = 0;
  for (uint64_t i = 0; i < pixels; ++i) points += image.pixels[4 * i + 3] != 0;
  t.point_color.resize(points);
  // Without transparent pixels the points are the pixels, and their colours are read in place.
  const bool all_opaque = points == pixels;
  const bool counted = std::min<uint64_t>(color_count, points) > uint64_t(MAX_LANE_SLOTS);
  if (!all_opaque) t.point_rgb.resize(points);
  BigVector<uint64_t> present(KEY_SPACE / 64, 0);
  uint64_t point = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels.data() + 4 * i;
    if (p[3] == 0) continue;
    const uint32_t key = box_key(p[0], p[1], p[2]);
    present[key >> 6] |= uint64_t(1) << (key & 63);
    t.point_color[point] = key;  // the key for now; its id below
    if (!all_opaque) t.point_rgb[point] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    ++point;
  }
  BigVector<uint32_t> rank(present.size());
  uint32_t count = 0;
  for (size_t w = 0; w < present.size(); ++w) {
    rank[w] = count;
    count += uint32_t(std::popcount(present[w]));
  }
  t.box_key.resize(count);
  if (counted) t.id_rgb.resize(count);
  t.fine_start.assign(FINE_BOXES + 1, 0);
  for (size_t w = 0; w < present.size(); ++w) {
    uint64_t bits = present[w];
    uint32_t q = rank[w];
    while (bits) {
      const unsigned bit = unsigned(std::countr_zero(bits));
      bits &= bits - 1;
      const uint32_t key = uint32_t(w * 64 + bit);
      if (counted) t.id_rgb[q] = key_r(key) | key_g(key) << 8 | key_b(key) << 16;
      t.box_key[q++] = key;
      t.fine_start[(key >> FINE_SHIFT) + 1]++;
    }
  }
  for (uint32_t f = 0; f < FINE_BOXES; ++f) t.fine_start[f + 1] += t.fine_start[f];
  if (counted) t.multiplicity.assign(count, 0);
  t.rgb = all_opaque ? reinterpret_cast<const PackedRgb*>(image.pixels.data()) : t.point_rgb.data();
  if (sets.popcnt)
    assign_ids_popcnt(present, rank, t);
  else
    assign_ids_base(present, rank, t);
  return t;
}

}  // namespace tessary::dot_smither::kmeans
