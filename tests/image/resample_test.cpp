/*
 * Checks the resampling helpers. enlarged_size refuses enlargements that would pass the 512 MiB
 * limit, and scale_to_fit must reproduce, byte for byte, the table-driven area average kept in
 * this file. The table lists, for every output index, the source indices it covers and their
 * overlap weights. The reference applies them along each source row first and then down the rows,
 * rounding and clamping once at the end. Random sources of every channel count and depth are
 * fitted into boxes, mostly 80×80, and compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "image/resample.h"

namespace tessary::image {
namespace {

// The fit into a box as it was first written, with a table of every tap of every output index: the
// pixels of the thumbnails are kept exactly as this gives them.
namespace reference {

struct Tap {
  std::uint32_t index;
  double weight;
};

// Output index o covers [o · scale, (o + 1) · scale) in source units. Each source pixel i gets the
// length of its overlap with that span, and the weights are then normalised to sum to 1. For 3 →
// 2, scale is 1.5: output 0 takes pixel 0 with 1.0 and pixel 1 with 0.5, giving 2/3 and 1/3.
std::vector<std::vector<Tap>> area_taps(std::uint32_t src, std::uint32_t dst) {
  std::vector<std::vector<Tap>> taps(dst);
  const double scale = double(src) / double(dst);
  for (std::uint32_t o = 0; o < dst; ++o) {
    const double lo = o * scale, hi = (o + 1) * scale;
    std::uint32_t first = static_cast<std::uint32_t>(std::floor(lo));
    // The clamp keeps last inside the source when hi, through floating error, lands a little above
    // src.
    std::uint32_t last = std::min<std::uint32_t>(src - 1, static_cast<std::uint32_t>(std::ceil(hi)) - 1);
    double total = 0;
    for (std::uint32_t i = first; i <= last; ++i) {
      double w = std::min(hi, double(i) + 1.0) - std::max(lo, double(i));
      if (w > 0) {
        taps[o].push_back({i, w});
        total += w;
      }
    }
    // If no overlap came out positive, the output falls back to a single tap of full weight on
    // `first`, so every output index has at least one tap.
    if (taps[o].empty()) {
      taps[o].push_back({std::min(first, src - 1), 1.0});
      total = 1.0;
    }
    for (auto& t : taps[o]) t.weight /= total;
  }
  return taps;
}

// A 16-bit sample is read in host byte order from the two bytes at index × 2.
double sample(const Image& img, std::size_t index) {
  if (img.bit_depth == 16) {
    std::uint16_t v;
    std::memcpy(&v, img.data.data() + index * 2, 2);
    return v;
  }
  return img.data[index];
}

Image scale_to_fit(const Image& source, std::uint32_t box_w, std::uint32_t box_h) {
  const Size size = fit_size(source.width, source.height, box_w, box_h);
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.channels = source.channels;
  out.bit_depth = source.bit_depth;
  out.data.assign(out.byte_size(), 0);
  // A source with no pixels gives the zero-filled output at fit_size's size.
  if (source.width == 0 || source.height == 0) return out;

  const std::uint32_t ch = source.channels;
  const auto tx = area_taps(source.width, size.width);
  const auto ty = area_taps(source.height, size.height);
  const double max_value = source.bit_depth == 16 ? 65535.0 : 255.0;

  std::vector<double> row(std::size_t(size.width) * ch);
  std::vector<double> acc(std::size_t(size.width) * ch);
  for (std::uint32_t oy = 0; oy < size.height; ++oy) {
    std::fill(acc.begin(), acc.end(), 0.0);
    // Each vertical tap's source row is first averaged horizontally into `row`, then added into
    // `acc` with the vertical weight. Rounding comes only after every tap, so the sums keep full
    // precision throughout.
    for (const Tap& vy : ty[oy]) {
      const std::size_t base = std::size_t(vy.index) * source.width * ch;
      for (std::uint32_t ox = 0; ox < size.width; ++ox) {
        for (std::uint32_t c = 0; c < ch; ++c) {
          double s = 0;
          for (const Tap& hx : tx[ox]) s += hx.weight * sample(source, base + std::size_t(hx.index) * ch + c);
          row[std::size_t(ox) * ch + c] = s;
        }
      }
      for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += vy.weight * row[k];
    }
    for (std::size_t k = 0; k < acc.size(); ++k) {
      // The clamp keeps sums that floating error pushed just past the range inside 0 to max_value
      // before the narrowing cast.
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

}  // namespace reference

// The limit is width × height × 4 bytes. 11584² × 4 = 536,756,224 fits under 536,870,912, while
// 11586² × 4 = 536,941,584 does not. The refusal text shows products that do not fit in 32 bits,
// such as 3 × 2147483648 = 6442450944, and a zero width is accepted.
TEST(EnlargedSize, RefusesWhatWouldNeedMoreThanTheLimit) {
  struct Case {
    std::uint32_t width, height, factor;
    const char* refusal;  // nullptr: the size is given
  } cases[] = {
      {2, 2, 5792, nullptr},  // 11584 × 11584 × 4 bytes: just within 512 MiB
      {2, 2, 5793, "拡大後の画像が大きすぎます (11586×11586、上限 512 MiB)"},
      {1, 1, 4294967295u, "拡大後の画像が大きすぎます (4294967295×4294967295、上限 512 MiB)"},
      {3, 1, 2147483648u, "拡大後の画像が大きすぎます (6442450944×2147483648、上限 512 MiB)"},
      {0, 3, 100, nullptr},
  };
  for (const Case& c : cases) {
    auto size = enlarged_size(c.width, c.height, c.factor);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(size.ok()) << size.error();
      EXPECT_EQ(size->width, c.width * c.factor);
      EXPECT_EQ(size->height, c.height * c.factor);
    } else {
      EXPECT_EQ(size.error(), c.refusal) << c.factor;
    }
  }
}

// The cases cover sides of 1, a source just one pixel over the box (81×80), a halving (160×161),
// extreme aspect ratios such as 20000×1, and sources already inside the box, each for every
// layout.
TEST(ScaleToFit, SamePixelsAsTheTapTable) {
  struct Case {
    std::uint32_t w, h, box_w, box_h;
  } cases[] = {{1, 1, 80, 80},     {3, 2, 80, 80},     {16, 16, 80, 80},   {200, 100, 80, 80}, {1000, 5, 80, 80},
               {5, 1000, 80, 80},  {81, 80, 80, 80},   {79, 1, 80, 80},    {1, 79, 80, 80},    {333, 777, 80, 80},
               {640, 480, 80, 80}, {7, 3000, 80, 80},  {20000, 1, 80, 80}, {1, 20000, 80, 80}, {97, 89, 64, 48},
               {6, 7, 80, 80},     {160, 161, 80, 80}, {241, 3, 80, 80}};
  // One generator serves every case, so each case's pixels depend on the cases that ran before it.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (std::uint8_t channels : {1, 2, 3, 4}) {
      for (std::uint8_t depth : {8, 16}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " into " << c.box_w << "x" << c.box_h << ", "
                                          << int(channels) << " channels, " << int(depth) << " bits");
        Image source;
        source.width = c.w;
        source.height = c.h;
        source.channels = channels;
        source.bit_depth = depth;
        source.data.resize(source.byte_size());
        for (auto& b : source.data) b = std::uint8_t(rng());
        const Image expected = reference::scale_to_fit(source, c.box_w, c.box_h);
        const Image actual = scale_to_fit(source, c.box_w, c.box_h);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
        EXPECT_EQ(actual.channels, channels);
        EXPECT_EQ(actual.bit_depth, depth);
        EXPECT_EQ(actual.data, expected.data);
      }
    }
  }
}

}  // namespace
}  // namespace tessary::image
