// The engine's entry: decoding, input checks, colour reduction, cuts, cell resampling, PNG output.
#include <algorithm>

#include "dot_smither/engine.h"
#include "image/image.h"

namespace tessary::dot_smither {

std::string PixelArtError::display() const {
  switch (kind_) {
    case Kind::Image:
      return "画像エラー: " + detail_;
    case Kind::Input:
      return "入力エラー: " + detail_;
    case Kind::Processing:
      return "処理エラー: " + detail_;
  }
  return detail_;
}

bool sort_color_counts(const ColorCount& a, const ColorCount& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.color < b.color;  // red, green, blue, alpha as unsigned bytes
}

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

CutList fixed_cuts(uint64_t length, uint64_t step) {
  if (step == 0) step = 1;
  const uint64_t n = length / step + (length % step != 0);  // (L + s - 1) / s without overflow
  CutList cuts;
  cuts.reserve(n + 1);
  for (uint64_t i = 0; i <= n; ++i) cuts.push_back(std::min(i * step, length));
  return cuts;
}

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
        // A small cell has few distinct colours: count them in a short list.
        uint32_t keys[64];
        uint32_t counts[64];
        size_t distinct = 0;
        for (uint64_t y = y0; y < ye; ++y) {
          const uint8_t* row = image.pixels.data() + (y * w) * 4;
          for (uint64_t x = x0; x < xe; ++x) {
            const uint32_t key = pack_rgba(row + 4 * x);
            size_t e = 0;
            while (e < distinct && keys[e] != key) ++e;
            if (e == distinct) {
              keys[distinct] = key;
              counts[distinct++] = 0;
            }
            ++counts[e];
          }
        }
        best = keys[0];
        uint32_t best_count = counts[0];
        for (size_t e = 1; e < distinct; ++e) {
          if (counts[e] > best_count || (counts[e] == best_count && keys[e] < best)) {
            best = keys[e];
            best_count = counts[e];
          }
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

Result<PixelArt, PixelArtError> render_pixel_art_with(EnginePath path, std::span<const uint8_t> image_bytes,
                                                      uint32_t color_count, std::optional<uint32_t> grid_size,
                                                      const std::optional<std::vector<Rgb>>& palette) {
  const PixelArtConfig config = PixelArtConfig::with_color_count(color_count);

  RgbaImage rgba;
  {
    auto decoded = image::decode_image(image_bytes);
    if (!decoded) return Err(PixelArtError::Image(std::move(decoded).error()));
    const image::Image& img = decoded.value();
    if (img.width == 0 || img.height == 0) return Err(PixelArtError::Input("画像サイズが0です"));
    if (img.width > MAX_IMAGE_SIDE || img.height > MAX_IMAGE_SIDE) {
      return Err(PixelArtError::Input("画像サイズが大きすぎます (最大 10000x10000)"));
    }
    rgba.width = img.width;
    rgba.height = img.height;
    rgba.pixels = image::image_to_rgba8(img);
  }

  RgbaImage reduced;
  if (palette) {
    if (palette->empty()) return Err(PixelArtError::Input("パレットが空です"));
    reduced = remap_to_palette(rgba, *palette);
  } else {
    if (config.color_count == 0) return Err(PixelArtError::Input("色数は1以上である必要があります"));
    auto r = path == EnginePath::Fast ? kmeans_quantize(std::move(rgba), config)
                                      : reference::kmeans_quantize(rgba, config);
    if (!r) return Err(std::move(r).error());
    reduced = std::move(r).value();
  }
  rgba = RgbaImage();

  CutList xs, ys;
  uint32_t used_grid;
  if (grid_size) {
    const uint32_t step = std::max<uint32_t>(*grid_size, 1);
    xs = fixed_cuts(reduced.width, step);
    ys = fixed_cuts(reduced.height, step);
    used_grid = step;
  } else {
    auto g = detect_grid(reduced, config);
    if (!g) return Err(std::move(g).error());
    xs = std::move(g->xs);
    ys = std::move(g->ys);
    used_grid = g->grid_size;
  }

  auto cells = path == EnginePath::Fast ? resample_cells(reduced, xs, ys) : reference::resample_cells(reduced, xs, ys);
  if (!cells) return Err(std::move(cells).error());
  reduced = RgbaImage();

  auto png = image::encode_png_rgba8(cells->width, cells->height, cells->pixels);
  if (!png) return Err(PixelArtError::Image(std::move(png).error()));
  return PixelArt{std::move(png).value(), used_grid};
}

Result<PixelArt, PixelArtError> render_pixel_art(std::span<const uint8_t> image_bytes, uint32_t color_count,
                                                 std::optional<uint32_t> grid_size,
                                                 const std::optional<std::vector<Rgb>>& palette) {
  return render_pixel_art_with(EnginePath::Fast, image_bytes, color_count, grid_size, palette);
}

}  // namespace tessary::dot_smither
