#include "image/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessary::image {

Result<Size, std::string> enlarged_size(std::uint32_t width, std::uint32_t height, std::uint32_t factor) {
  const std::uint64_t w = std::uint64_t(width) * factor;
  const std::uint64_t h = std::uint64_t(height) * factor;
  const std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
  // w and h below 2^32 make w * 4 fit; compare through a division to avoid overflow of w * h * 4.
  if (w > max32 || h > max32 || (w != 0 && h != 0 && h > MAX_ENLARGED_BYTES / (w * 4))) {
    return Err("拡大後の画像が大きすぎます (" + std::to_string(w) + "×" + std::to_string(h) + "、上限 " +
               std::to_string(MAX_ENLARGED_BYTES >> 20) + " MiB)");
  }
  return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::vector<std::uint8_t> resize_nearest(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t new_width, std::uint32_t new_height) {
  std::vector<std::uint8_t> out(std::size_t(new_width) * new_height * 4);
  if (width == 0 || height == 0 || out.empty()) return out;
  std::vector<std::uint32_t> src_x(new_width);
  for (std::uint32_t x = 0; x < new_width; ++x) src_x[x] = std::uint32_t(std::uint64_t(x) * width / new_width);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const std::uint32_t sy = std::uint32_t(std::uint64_t(y) * height / new_height);
    const std::uint8_t* src_row = rgba.data() + std::size_t(sy) * width * 4;
    std::uint8_t* dst = out.data() + std::size_t(y) * new_width * 4;
    if (y > 0 && std::uint32_t(std::uint64_t(y - 1) * height / new_height) == sy) {
      std::memcpy(dst, dst - std::size_t(new_width) * 4, std::size_t(new_width) * 4);  // same source row
      continue;
    }
    for (std::uint32_t x = 0; x < new_width; ++x)
      std::memcpy(dst + std::size_t(x) * 4, src_row + std::size_t(src_x[x]) * 4, 4);
  }
  return out;
}

Size fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_w, std::uint32_t box_h) {
  if (width == 0 || height == 0) return {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
  const double factor = std::min(double(box_w) / double(width), double(box_h) / double(height));
  auto side = [&](std::uint32_t s) {
    double v = std::round(double(s) * factor);  // halves away from zero
    if (v < 1.0) v = 1.0;
    if (v > double(std::numeric_limits<std::uint32_t>::max())) v = double(std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(v);
  };
  return {side(width), side(height)};
}

namespace {

// The source indices that output index o covers along an axis of `src` pixels resampled to `dst`, each
// with its share of the output pixel: the interval [o, o + 1) * src / dst cut by the source pixels it
// overlaps, each overlap's length divided by their total. Only the first and the last overlap can be
// shorter than a whole pixel; every one between them is exactly 1, so they share one weight, and a
// span takes the same room whatever its length.
struct TapSpan {
  std::uint32_t first = 0, last = 0;
  double first_weight = 1.0, inner_weight = 1.0, last_weight = 1.0;

  double weight(std::uint32_t i) const { return i == first ? first_weight : i == last ? last_weight : inner_weight; }
};

std::vector<TapSpan> area_taps(std::uint32_t src, std::uint32_t dst) {
  std::vector<TapSpan> taps(dst);
  const double scale = double(src) / double(dst);
  for (std::uint32_t o = 0; o < dst; ++o) {
    const double lo = o * scale, hi = (o + 1) * scale;
    const std::uint32_t first = static_cast<std::uint32_t>(std::floor(lo));
    const std::uint32_t last = std::min<std::uint32_t>(src - 1, static_cast<std::uint32_t>(std::ceil(hi)) - 1);
    auto overlap = [&](std::uint32_t i) { return std::min(hi, double(i) + 1.0) - std::max(lo, double(i)); };
    TapSpan& t = taps[o];
    if (first > last) {  // the interval lies past the last pixel: it takes that pixel whole
      t.first = t.last = src - 1;
      continue;
    }
    // Every overlap from `first` to `last` is longer than 0; the total adds them in index order.
    double total = 0;
    for (std::uint32_t i = first; i <= last; ++i) total += overlap(i);
    t.first = first;
    t.last = last;
    t.first_weight = overlap(first) / total;
    t.inner_weight = 1.0 / total;
    t.last_weight = overlap(last) / total;
  }
  return taps;
}

double sample(const Image& img, std::size_t index) {
  if (img.bit_depth == 16) {
    std::uint16_t v;
    std::memcpy(&v, img.data.data() + index * 2, 2);
    return v;
  }
  return img.data[index];
}

}  // namespace

// The working memory beside the source and the result is two lists of spans (one entry per output
// column and row) and two rows of output sums, whatever the size of the source.
Image scale_to_fit(const Image& source, std::uint32_t box_w, std::uint32_t box_h) {
  const Size size = fit_size(source.width, source.height, box_w, box_h);
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.channels = source.channels;
  out.bit_depth = source.bit_depth;
  out.data.assign(out.byte_size(), 0);
  if (source.width == 0 || source.height == 0) return out;

  const std::uint32_t ch = source.channels;
  const auto tx = area_taps(source.width, size.width);
  const auto ty = area_taps(source.height, size.height);
  const double max_value = source.bit_depth == 16 ? 65535.0 : 255.0;

  // Horizontal pass into one row of sums per source row that some output row uses.
  std::vector<double> row(std::size_t(size.width) * ch);
  std::vector<double> acc(std::size_t(size.width) * ch);
  for (std::uint32_t oy = 0; oy < size.height; ++oy) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const TapSpan& vy = ty[oy];
    for (std::uint32_t sy = vy.first; sy <= vy.last; ++sy) {
      const double wy = vy.weight(sy);
      const std::size_t base = std::size_t(sy) * source.width * ch;
      for (std::uint32_t ox = 0; ox < size.width; ++ox) {
        const TapSpan& hx = tx[ox];
        for (std::uint32_t c = 0; c < ch; ++c) {
          double s = 0;
          for (std::uint32_t sx = hx.first; sx <= hx.last; ++sx)
            s += hx.weight(sx) * sample(source, base + std::size_t(sx) * ch + c);
          row[std::size_t(ox) * ch + c] = s;
        }
      }
      for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += wy * row[k];
    }
    for (std::size_t k = 0; k < acc.size(); ++k) {
      const double v = std::clamp(std::round(acc[k]), 0.0, max_value);
      const std::size_t index = std::size_t(oy) * size.width * ch + k;
      if (source.bit_depth == 16) {
        const std::uint16_t u = static_cast<std::uint16_t>(v);
        std::memcpy(out.data.data() + index * 2, &u, 2);
      } else {
        out.data[index] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return out;
}

}  // namespace tessary::image
