// The colour table: the distinct opaque colours of an image in box-key order, found with one bit per
// possible colour, and the colour id of each point.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>

#include "dot_smither/kmeans.h"

namespace tessary::dot_smither::kmeans {

namespace {

constexpr size_t KEY_WORDS = KEY_SPACE / 64;

// One bit per possible colour key, 64 to a word, and beside each word its rank (the number of keys set
// in the words below it), so that a point's id is found in one cache line. The words come zeroed from
// calloc; a block this large is usually fresh pages from the system, zero already, and then only the
// pages of the colours present are ever touched. Ranks are written and read for the words set only.
struct KeyWord {
  uint64_t bits;
  uint32_t rank, unused;
};
struct KeyBitmap {
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<KeyWord[], Free> word{static_cast<KeyWord*>(std::calloc(KEY_WORDS, sizeof(KeyWord)))};
  std::vector<uint32_t> set;  // the indices of the words set
  KeyBitmap() {
    if (!word) throw std::bad_alloc();
  }
};

// The distinct colours of the points and each point's colour id, with the population-count
// instruction where HAS_POPCNT.
template <bool HAS_POPCNT>
__attribute__((always_inline)) inline void fill_table(const RgbaImage& image, bool all_opaque, bool counted,
                                                      KeyBitmap& map, ColorTable& t) {
  auto popcount = [](uint64_t v) {
    return HAS_POPCNT ? unsigned(__builtin_popcountll(v)) : unsigned(std::popcount(v));
  };
  const uint64_t pixels = uint64_t(image.width) * image.height;
  KeyWord* word = map.word.get();
  std::vector<uint32_t>& words = map.set;
  uint64_t point = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels.data() + 4 * i;
    if (p[3] == 0) continue;
    const uint32_t key = box_key(p[0], p[1], p[2]);
    uint64_t& bits = word[key >> 6].bits;
    if (bits == 0) words.push_back(key >> 6);
    bits |= uint64_t(1) << (key & 63);
    t.point_color[point] = key;  // the key for now; its id below
    if (!all_opaque) t.point_rgb[point] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    ++point;
  }
  // Few words set: visit those in order; many: visit all words in order.
  const bool sparse = words.size() < KEY_WORDS / 16;
  if (sparse) std::sort(words.begin(), words.end());
  const size_t visits = sparse ? words.size() : KEY_WORDS;
  uint32_t count = 0;
  for (size_t v = 0; v < visits; ++v) {
    KeyWord& w = word[sparse ? words[v] : v];
    w.rank = count;
    count += popcount(w.bits);
  }
  t.id_rgb.resize(count);
  t.fine_start.assign(FINE_BOXES + 1, 0);
  for (size_t v = 0; v < visits; ++v) {
    const size_t w = sparse ? words[v] : v;
    uint64_t bits = word[w].bits;
    uint32_t q = word[w].rank;
    while (bits) {
      const unsigned bit = unsigned(std::countr_zero(bits));
      bits &= bits - 1;
      const uint32_t key = uint32_t(w * 64 + bit);
      t.id_rgb[q++] = key_r(key) | key_g(key) << 8 | key_b(key) << 16;
      t.fine_start[(key >> FINE_SHIFT) + 1]++;
    }
  }
  for (uint32_t f = 0; f < FINE_BOXES; ++f) t.fine_start[f + 1] += t.fine_start[f];
  if (counted) t.multiplicity.assign(count, 0);
  // Colour id of each point = number of present keys below its key.
  uint32_t* ids = t.point_color.data();
  uint32_t* mult = counted ? t.multiplicity.data() : nullptr;
  const size_t n = t.point_color.size();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = ids[i];
    const KeyWord& w = word[key >> 6];
    const uint32_t q = w.rank + popcount(w.bits & ((uint64_t(1) << (key & 63)) - 1));
    ids[i] = q;
    if (mult) mult[q]++;
  }
}

__attribute__((target("popcnt"))) void fill_table_popcnt(const RgbaImage& image, bool all_opaque, bool counted,
                                                         KeyBitmap& map, ColorTable& t) {
  fill_table<true>(image, all_opaque, counted, map, t);
}
void fill_table_base(const RgbaImage& image, bool all_opaque, bool counted, KeyBitmap& map, ColorTable& t) {
  fill_table<false>(image, all_opaque, counted, map, t);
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
  KeyBitmap map;
  if (sets.popcnt)
    fill_table_popcnt(image, all_opaque, counted, map, t);
  else
    fill_table_base(image, all_opaque, counted, map, t);
  t.rgb = all_opaque ? reinterpret_cast<const PackedRgb*>(image.pixels.data()) : t.point_rgb.data();
  return t;
}

}  // namespace tessary::dot_smither::kmeans
