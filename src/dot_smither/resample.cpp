// Cell resampling: each grid cell becomes its most frequent RGBA value, the smallest by red, green,
// blue, alpha among equal counts; only the pixels of the cell inside the image count.
#include <algorithm>

#include "dot_smither/engine.h"

namespace tessary::dot_smither {

namespace {

inline uint32_t pack_rgba(const uint8_t* p) {
  // Numeric order of the packed value is the order by red, green, blue, alpha.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Counts colours of one cell at a time; entries of earlier cells are told apart by a stamp, so the
// table is never cleared between cells.
class CellCounter {
 public:
  CellCounter() : slots_(1024) {}

  void begin() {
    if (++stamp_ == 0) {
      for (auto& s : slots_) s.stamp = 0;
      stamp_ = 1;
    }
    used_.clear();
  }

  void add(uint32_t key) {
    size_t mask = slots_.size() - 1;
    size_t i = hash(key) & mask;
    while (true) {
      Slot& s = slots_[i];
      if (s.stamp != stamp_) {
        s = {key, stamp_, 1};
        used_.push_back(uint32_t(i));
        if (used_.size() * 2 > slots_.size()) grow();
        return;
      }
      if (s.key == key) {
        ++s.count;
        return;
      }
      i = (i + 1) & mask;
    }
  }

  // Most frequent colour; among equal counts the smallest.
  uint32_t best() const {
    uint32_t key = 0;
    uint64_t count = 0;
    for (uint32_t i : used_) {
      const Slot& s = slots_[i];
      if (s.count > count || (s.count == count && s.key < key)) {
        count = s.count;
        key = s.key;
      }
    }
    return key;
  }

 private:
  struct Slot {
    uint32_t key = 0;
    uint32_t stamp = 0;
    uint64_t count = 0;
  };
  static size_t hash(uint32_t key) { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32); }

  void grow() {
    std::vector<Slot> old;
    old.reserve(used_.size());
    for (uint32_t i : used_) old.push_back(slots_[i]);
    slots_.assign(slots_.size() * 2, Slot{});
    stamp_ = 1;
    used_.clear();
    const size_t mask = slots_.size() - 1;
    for (const Slot& o : old) {
      size_t i = hash(o.key) & mask;
      while (slots_[i].stamp == stamp_) i = (i + 1) & mask;
      slots_[i] = {o.key, stamp_, o.count};
      used_.push_back(uint32_t(i));
    }
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> used_;
  uint32_t stamp_ = 0;
};

}  // namespace

Result<RgbaImage, PixelArtError> resample_cells(const RgbaImage& image, const CutList& xs, const CutList& ys) {
  if (xs.size() < 2 || ys.size() < 2) {
    return Err(PixelArtError::Processing("リサンプリングに必要なグリッドカットが不足しています"));
  }
  RgbaImage out(uint32_t(xs.size() - 1), uint32_t(ys.size() - 1));
  const uint64_t w = image.width, h = image.height;
  CellCounter counter;
  for (size_t j = 0; j + 1 < ys.size(); ++j) {
    const uint64_t y0 = ys[j], y1 = ys[j + 1];
    if (y1 <= y0) continue;
    const uint64_t ye = std::min(y1, h);
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      const uint64_t x0 = xs[i], x1 = xs[i + 1];
      if (x1 <= x0) continue;
      const uint64_t xe = std::min(x1, w);
      if (x0 >= xe || y0 >= ye) continue;  // nothing of the cell lies inside the image
      const uint64_t area = (xe - x0) * (ye - y0);
      uint32_t best;
      if (area <= 64) {
        // A small cell has few distinct colours: count them in a short list, without a branch on
        // where a colour is found (the colours in the list are distinct, so at most one matches). The
        // entry after the list is cleared for a new colour; before the last pixel the list holds at
        // most 63, so that entry is always inside.
        uint32_t keys[64];
        uint32_t counts[64];
        size_t distinct = 0;
        for (uint64_t y = y0; y < ye; ++y) {
          const uint8_t* row = image.pixels.data() + (y * w) * 4;
          for (uint64_t x = x0; x < xe; ++x) {
            const uint32_t key = pack_rgba(row + 4 * x);
            size_t e = distinct;
            for (size_t q = 0; q < distinct; ++q) e = keys[q] == key ? q : e;
            counts[distinct] = 0;
            keys[e] = key;
            ++counts[e];
            distinct += e == distinct;
          }
        }
        best = keys[0];
        uint32_t best_count = counts[0];
        for (size_t e = 1; e < distinct; ++e) {
          const bool better = counts[e] > best_count || (counts[e] == best_count && keys[e] < best);
          best = better ? keys[e] : best;
          best_count = better ? counts[e] : best_count;
        }
      } else {
        counter.begin();
        for (uint64_t y = y0; y < ye; ++y) {
          const uint8_t* row = image.pixels.data() + (y * w) * 4;
          for (uint64_t x = x0; x < xe; ++x) counter.add(pack_rgba(row + 4 * x));
        }
        best = counter.best();
      }
      uint8_t* d = out.pixels.data() + (uint64_t(j) * out.width + i) * 4;
      d[0] = uint8_t(best >> 24);
      d[1] = uint8_t(best >> 16);
      d[2] = uint8_t(best >> 8);
      d[3] = uint8_t(best);
    }
  }
  return out;
}

}  // namespace tessary::dot_smither
