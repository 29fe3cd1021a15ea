#pragma once
// Small image files built in memory for the codec tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

namespace tessary::image::testing {

// A PNG file from raw chunk contents: IHDR fields, optional PLTE and tRNS, and the unfiltered rows
// (each row gets filter byte 0 here).
struct PngLayout {
  uint32_t width = 1, height = 1;
  uint8_t bit_depth = 8, color_type = 6;
  std::vector<uint8_t> plte, trns;
  std::vector<std::vector<uint8_t>> rows;  // packed samples of each row, big-endian for 16 bits
};

inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

inline std::vector<uint8_t> make_png(const PngLayout& s) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, s.width);
  put32(ihdr, s.height);
  ihdr.insert(ihdr.end(), {s.bit_depth, s.color_type, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (!s.plte.empty()) chunk(out, "PLTE", s.plte);
  if (!s.trns.empty()) chunk(out, "tRNS", s.trns);
  std::vector<uint8_t> raw;
  for (const auto& row : s.rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(size);
  compress(z.data(), &size, raw.data(), uLong(raw.size()));
  z.resize(size);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

// An all-zero 8-bit grey PNG one pixel wide: every row a filter byte and one sample, deflated as tightly
// as zlib can, so that 100,000,000 rows take about 194 KB.
inline std::vector<uint8_t> make_tall_zero_grey_png(uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, 1);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> idat, piece(1 << 16);
  uint64_t left = 2 * uint64_t(height);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const uInt take = uInt(left < zeros.size() ? left : zeros.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = take;
    do {
      z.next_out = piece.data();
      z.avail_out = uInt(piece.size());
      deflate(&z, flush);
      idat.insert(idat.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

// A JPEG, quality 95, of the rows that `row(y)` gives one at a time (a pointer to w * components bytes,
// valid until the next call), so that its pixels need never be held whole: grey (components 1), YCbCr
// from RGB (3) or CMYK (4); progressive or baseline; the first component sampled `luma_sampling` times
// as finely as the others (1 is 4:4:4, 2 is 4:2:0; 0 keeps libjpeg-turbo's default).
template <class Row>
std::vector<uint8_t> encode_jpeg_rows(uint32_t w, uint32_t h, int components, bool progressive, int luma_sampling,
                                      Row row) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&c, &buf, &len);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (luma_sampling > 0) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = luma_sampling;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    JSAMPROW pixels = const_cast<uint8_t*>(row(c.next_scanline));
    jpeg_write_scanlines(&c, &pixels, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buf, buf + len);
  jpeg_destroy_compress(&c);
  free(buf);
  return out;
}

// encode_jpeg_rows of the pixels, held whole.
inline std::vector<uint8_t> encode_jpeg(uint32_t w, uint32_t h, int components, const std::vector<uint8_t>& px,
                                        bool progressive, int luma_sampling) {
  return encode_jpeg_rows(w, h, components, progressive, luma_sampling,
                          [&](uint32_t y) { return px.data() + uint64_t(y) * w * components; });
}

// A baseline JPEG of RGB (components 3) or grey (components 1) pixels, quality 95.
inline std::vector<uint8_t> make_jpeg(uint32_t w, uint32_t h, int components, const std::vector<uint8_t>& px) {
  return encode_jpeg(w, h, components, px, false, 0);
}

// A progressive JPEG of a simple pattern, with the components and sampling of encode_jpeg.
inline std::vector<uint8_t> make_progressive_jpeg(uint32_t w, uint32_t h, int components, int luma_sampling = 1) {
  std::vector<uint8_t> px(uint64_t(w) * h * components);
  for (uint64_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + i / (uint64_t(w) * components) * 3);
  return encode_jpeg(w, h, components, px, true, luma_sampling);
}

// A hostile progressive JPEG: a side x side three-component header and `scans` scans that carry no data
// at all. Each scan still costs the decoder a pass over the whole image, and the decoder holds every
// coefficient of the image from the first scan on, so a few kilobytes cost the decoder gigabytes.
inline std::vector<uint8_t> make_empty_scan_jpeg(uint16_t side, int scans) {
  std::vector<uint8_t> v;
  auto add = [&](std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) v.push_back(uint8_t(b));
  };
  auto add16 = [&](unsigned x) { add({x >> 8, x & 0xFF}); };
  add({0xFF, 0xD8});
  add({0xFF, 0xDB});  // one quantisation table of ones
  add16(67);
  add({0});
  for (int i = 0; i < 64; ++i) add({1});
  add({0xFF, 0xC2});  // progressive frame, three components sampled alike
  add16(17);
  add({8});
  add16(side);
  add16(side);
  add({3});
  for (unsigned id = 1; id <= 3; ++id) add({id, 0x11, 0});
  add({0xFF, 0xC4});  // a DC and an AC table with one one-bit code each
  add16(2 + 2 * 17 + 2);
  for (unsigned table : {0x00u, 0x10u}) {
    add({table, 1});
    for (int i = 0; i < 15; ++i) add({0});
    add({0});
  }
  for (int s = 0; s < scans; ++s) {  // DC scans of all three components, each followed at once by the next
    add({0xFF, 0xDA});
    add16(12);
    add({3});
    for (unsigned id = 1; id <= 3; ++id) add({id, 0x00});
    add({0, 0, 0});
  }
  add({0xFF, 0xD9});
  return v;
}

}  // namespace tessary::image::testing
