#pragma once
// The codec layer: PNG and JPEG decoding into an image that keeps its own pixel layout, reading a file's
// size from its header alone, conversion to 8-bit RGBA and PNG encoding. This is the only code that
// includes codec headers.
//
// Decoding is fixed so that every build gives the same pixels: palette PNGs are expanded (tRNS as alpha),
// tRNS of grey and RGB PNGs becomes an alpha channel, bit depths below 8 are scaled to 0..255, 16-bit
// samples stay 16-bit (native byte order); no gamma, colour-profile or orientation correction is
// applied; JPEG uses libjpeg-turbo's default decoding.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::image {

struct Image {
  uint32_t width = 0, height = 0;
  uint8_t channels = 4;       // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (palette PNGs expanded to 3 or 4)
  uint8_t bit_depth = 8;      // 8 or 16 (depths below 8 scaled up to 8)
  std::vector<uint8_t> data;  // row-major, interleaved; 16-bit samples as uint16_t in native byte order

  // Bytes per row and in total of this layout.
  uint64_t row_bytes() const { return uint64_t(width) * channels * (bit_depth == 16 ? 2 : 1); }
  uint64_t byte_size() const { return row_bytes() * height; }
};

// Decoding refuses, before allocating, an image whose decoded data would need more than this.
inline constexpr uint64_t MAX_DECODED_BYTES = 536'870'912;

// The eight bytes every PNG file starts with, and whether `bytes` start with them.
inline constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
bool has_png_signature(std::span<const uint8_t> bytes);

// Format recognised from the content (PNG signature or JPEG start-of-image marker).
//
// An image wider or higher than `max_side` pixels, once every check the decoder makes before it
// allocates has passed, comes back undecoded: its size and layout only, with empty data. A caller that
// refuses such images anyway learns so from the header, without the cost of decoding them.
//
// With `rgba8_room` the decoded data leaves room (untouched memory) for the image's RGBA form, which
// image_to_rgba8 of the moved image then makes in place.
Result<Image, std::string> decode_image(std::span<const uint8_t> bytes, uint32_t max_side = UINT32_MAX,
                                        bool rgba8_room = false);
Result<Image, std::string> decode_png(std::span<const uint8_t> bytes, uint32_t max_side = UINT32_MAX,
                                      bool rgba8_room = false);
Result<Image, std::string> decode_jpeg(std::span<const uint8_t> bytes, uint32_t max_side = UINT32_MAX,
                                       bool rgba8_room = false);

struct Dimensions {
  uint32_t width = 0, height = 0;
};

// Width and height from the header of an open file, read from its start; the pixels are not decoded.
// On failure the decoder's own text.
Result<Dimensions, std::string> read_png_dimensions(std::FILE* file);
Result<Dimensions, std::string> read_jpeg_dimensions(std::FILE* file);

// 8-bit RGBA, row-major; grey copied to red, green and blue; no alpha gives 255; 16-bit by (v+128)/257.
std::vector<uint8_t> image_to_rgba8(const Image& image);
// The same, converted in the image's own memory where it has room for the result (decoded with
// rgba8_room) and takes at most 4 bytes a pixel, so no second image-sized buffer is made; the image is
// left empty.
std::vector<uint8_t> image_to_rgba8(Image&& image);
// The room, in bytes, that the 8-bit RGBA form of the image needs.
uint64_t rgba8_capacity(const Image& image);

// PNG of the image's own layout (grey, grey+alpha, RGB or RGBA, 8 or 16 bits): the bytes of libspng's
// encoder with its default compression and filtering.
Result<std::vector<uint8_t>, std::string> encode_png(const Image& image);
// PNG of 8-bit RGBA pixels (colour type 6, bit depth 8).
Result<std::vector<uint8_t>, std::string> encode_png_rgba8(uint32_t width, uint32_t height,
                                                           std::span<const uint8_t> rgba);

}  // namespace tessary::image
