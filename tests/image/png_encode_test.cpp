// The PNG encoder gives the bytes of libspng's own whole-image encode, which scores every row, for every
// layout it writes and for images whose rows repeat as an enlargement's do.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "image/image.h"
#include "image/spng_reference.h"

namespace tessary::image {
namespace {

using testing::scored_encode;

// Every pixel of `source` as a factor x factor block.
Image enlarge(const Image& source, uint32_t factor) {
  Image out = source;
  out.width = source.width * factor;
  out.height = source.height * factor;
  out.data.assign(out.byte_size(), 0);
  // Bytes per pixel; for example, 3 channels at 16 bits give 6.
  const size_t pixel = source.row_bytes() / source.width;
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      // Output pixel (x, y) copies source pixel (x / factor, y / factor), so with factor 3 every
      // row appears three times in a row, the repeat the encoder must handle with the same bytes
      // as the row-scoring encode.
      std::memcpy(out.data.data() + y * out.row_bytes() + x * pixel,
                  source.data.data() + (y / factor) * source.row_bytes() + (x / factor) * pixel, pixel);
    }
  }
  return out;
}

enum class Content { Noise, ZeroBands, SignedExtremes, Flat, Runs };

Image make_source(uint32_t w, uint32_t h, uint8_t channels, uint8_t depth, Content content, uint32_t seed) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.bit_depth = depth;
  img.data.resize(img.byte_size());
  std::mt19937 rng(seed);
  const size_t pixel = img.row_bytes() / w;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img.data.data() + y * img.row_bytes();
    for (size_t i = 0; i < img.row_bytes(); ++i) {
      switch (content) {
        case Content::Noise:
          row[i] = uint8_t(rng());
          break;
        case Content::ZeroBands:  // every other row of pixels zero, the others sparse
          row[i] = (y % 2 == 0 || rng() % 4 != 0) ? 0 : uint8_t(rng());
          break;
        case Content::SignedExtremes: {
          // Byte values at and around 0x00, 0x80 and 0xFF, where filter differences wrap around
          // modulo 256.
          static constexpr uint8_t values[] = {0x00, 0x7F, 0x80, 0x81, 0xFF, 0x01};
          row[i] = values[rng() % 6];
          break;
        }
        case Content::Flat:
          // Every pixel holds the same bytes, 0x40 plus the byte's position within the pixel, so
          // neighbouring pixels and neighbouring rows are equal.
          row[i] = uint8_t(0x40 + i % pixel);
          break;
        case Content::Runs:  // few colours in horizontal runs, as in pixel art
          // With chance 2/3 a byte repeats the same byte one pixel to the left; otherwise it is 0,
          // 0x55 or 0xAA.
          row[i] = (i >= pixel && rng() % 3 != 0) ? row[i - pixel] : uint8_t(rng() % 3 * 0x55);
          break;
      }
    }
  }
  return img;
}

// 4 channel counts × 2 depths × 5 sizes × 5 contents make 200 sources, each with a fresh seed, and
// 4 factors make 800 encodes. The 8-bit RGBA images also go through encode_png_rgba8, which must
// give the same bytes.
TEST(PngEncode, SameBytesAsScoringEveryRow) {
  struct Dims {
    uint32_t w, h;
  };
  const Dims sizes[] = {{1, 1}, {1, 9}, {9, 1}, {13, 7}, {40, 3}};
  const Content contents[] = {Content::Noise, Content::ZeroBands, Content::SignedExtremes, Content::Flat,
                              Content::Runs};
  uint32_t seed = 1;
  for (uint8_t channels : {1, 2, 3, 4}) {
    for (uint8_t depth : {8, 16}) {
      for (const Dims& d : sizes) {
        for (Content content : contents) {
          const Image source = make_source(d.w, d.h, channels, depth, content, seed++);
          for (uint32_t factor : {1u, 2u, 3u, 5u}) {
            SCOPED_TRACE(::testing::Message() << int(channels) << " channels, " << int(depth) << " bits, " << d.w << "x"
                                              << d.h << ", content " << int(content) << ", x" << factor);
            const Image image = enlarge(source, factor);
            auto png = encode_png(image);
            ASSERT_TRUE(png.ok()) << png.error();
            EXPECT_EQ(*png, scored_encode(image));
            if (channels == 4 && depth == 8) {
              auto rgba = encode_png_rgba8(image.width, image.height, image.data);
              ASSERT_TRUE(rgba.ok()) << rgba.error();
              EXPECT_EQ(*rgba, *png);
            }
          }
        }
      }
    }
  }
}

// libspng scores no row longer than INT32_MAX / 128 bytes and keeps None for it, repeated or not.
TEST(PngEncode, RowsTooLongToScoreKeepTheEncodersChoice) {
  // INT32_MAX / 128 is 16,777,215, so for one 8-bit channel the first width gives rows of exactly
  // that length and the second gives rows one byte over.
  for (uint32_t width : {16'777'215u, 16'777'216u}) {
    SCOPED_TRACE(width);
    Image image;
    image.width = width;
    image.height = 2;
    image.channels = 1;
    image.data.resize(image.byte_size());
    // Both rows are the same, a repeat like an enlargement's, and their values cycle from 1 to 7,
    // so no row is all zero.
    for (size_t i = 0; i < width; ++i) image.data[i] = image.data[width + i] = uint8_t(1 + i % 7);
    auto png = encode_png(image);
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(*png, scored_encode(image));
  }
}

// A 2×2 RGBA8 image needs 16 bytes, not 15, and a 3×1 RGB image needs 9, not 8.
TEST(PngEncode, RefusesAWrongBufferSize) {
  EXPECT_FALSE(encode_png_rgba8(2, 2, std::vector<uint8_t>(15)).ok());
  Image image;
  image.width = 3;
  image.height = 1;
  image.channels = 3;
  image.data.resize(8);
  EXPECT_FALSE(encode_png(image).ok());
}

}  // namespace
}  // namespace tessary::image
