#pragma once
// Small image files built in memory for the codec tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <zlib.h>

namespace tessary::image::testing {

// A PNG file from raw chunk contents: IHDR fields, optional PLTE and tRNS, and the unfiltered rows
// (each row gets filter byte 0 here).
struct PngSpec {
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

inline std::vector<uint8_t> make_png(const PngSpec& s) {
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

// A baseline JPEG of RGB (components 3) or grey (components 1) pixels, quality 95.
inline std::vector<uint8_t> make_jpeg(uint32_t w, uint32_t h, int components, const std::vector<uint8_t>& px) {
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
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    JSAMPROW row = const_cast<uint8_t*>(px.data()) + uint64_t(c.next_scanline) * w * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buf, buf + len);
  jpeg_destroy_compress(&c);
  free(buf);
  return out;
}

}  // namespace tessary::image::testing
