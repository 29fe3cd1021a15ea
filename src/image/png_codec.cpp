// PNG decoding and reading a PNG file's header alone, with libspng, and PNG encoding in libspng's form
// with zlib.
#include <spng.h>
#define ZLIB_CONST  // deflate reads the rows through const pointers
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "image/decode_budget.h"
#include "image/image.h"
#include "image/png_filter.h"

namespace tessary::image {
namespace {

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

// Limits on what ancillary chunks may hold in memory; image data is bounded by MAX_DECODED_BYTES.
constexpr size_t CHUNK_SIZE_LIMIT = 64u << 20;
constexpr size_t CHUNK_CACHE_LIMIT = 64u << 20;

std::string spng_text(int code) { return spng_strerror(code); }

// Sample i of a packed row of sub-byte samples (PNG packs from the most significant bit).
inline uint8_t packed_sample(const uint8_t* row, uint64_t i, unsigned depth) {
  const uint64_t bit = i * depth;
  const unsigned shift = 8 - depth - unsigned(bit % 8);
  return uint8_t((row[bit / 8] >> shift) & ((1u << depth) - 1));
}

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// True when the chunk whose type starts at `type`, its `length` bytes of data following, carries the
// right checksum after them.
bool chunk_crc_matches(const uint8_t* type, uint64_t length) {
  const uLong crc = crc32_z(crc32_z(0, nullptr, 0), type, size_t(4 + length));
  return crc == load_be32(type + 4 + length);
}

// True when every critical chunk (IHDR, PLTE, IDAT, IEND: an upper-case first letter) that lies whole in
// the file carries the right checksum. libspng stops reading the image data as soon as it has every
// row, so the checksum of the last IDAT chunk would otherwise never be looked at. A chunk that runs
// past the end of the file is left to libspng, which reports the truncation itself.
bool critical_chunk_crcs_match(std::span<const uint8_t> bytes) {
  size_t at = 8;
  while (bytes.size() - at >= 12) {
    const uint64_t length = load_be32(bytes.data() + at);
    if (length > bytes.size() - at - 12) return true;
    const uint8_t* type = bytes.data() + at + 4;
    if ((type[0] & 0x20) == 0 && !chunk_crc_matches(type, length)) return false;
    if (std::memcmp(type, "IEND", 4) == 0) return true;
    at += 12 + size_t(length);
  }
  return true;
}

// The header chunk's checksum. libspng takes the width and height from the chunk's data without looking
// at the checksum that follows it, so a damaged header would give made-up dimensions; the decoder
// refuses such a file, and so does the header reader.
bool header_crc_matches(std::FILE* file) {
  // signature (8), length (4), "IHDR" (4), data (13), CRC (4)
  uint8_t head[33];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head) return false;
  return chunk_crc_matches(head + 12, 13);
}

}  // namespace

Result<Image, std::string> decode_png(std::span<const uint8_t> bytes, uint32_t max_side, bool rgba8_room) {
  if (bytes.size() >= 8 && !critical_chunk_crcs_match(bytes)) return Err(spng_text(SPNG_ECHUNK_CRC));
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Err(std::string("out of memory"));
  spng_set_chunk_limits(ctx.get(), CHUNK_SIZE_LIMIT, CHUNK_CACHE_LIMIT);
  if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return Err(spng_text(r));

  spng_ihdr ihdr{};
  if (int r = spng_get_ihdr(ctx.get(), &ihdr)) return Err(spng_text(r));

  spng_trns trns{};
  bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
  spng_plte plte{};
  const bool palette = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
  if (palette) {
    if (int r = spng_get_plte(ctx.get(), &plte)) return Err(spng_text(r));
  }

  Image out;
  out.width = ihdr.width;
  out.height = ihdr.height;
  out.bit_depth = ihdr.bit_depth == 16 ? 16 : 8;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      out.channels = has_trns ? 2 : 1;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      out.channels = has_trns ? 4 : 3;
      break;
    case SPNG_COLOR_TYPE_INDEXED:
      out.channels = has_trns ? 4 : 3;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      out.channels = 2;
      has_trns = false;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      out.channels = 4;
      has_trns = false;
      break;
    default:
      return Err(spng_text(SPNG_ECOLOR_TYPE));
  }
  const uint64_t need = out.byte_size();
  if (need > MAX_DECODED_BYTES) {
    return Err("image too large: decoding needs " + std::to_string(need) + " bytes, limit " +
               std::to_string(MAX_DECODED_BYTES));
  }

  size_t raw_size = 0;
  if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &raw_size)) return Err(spng_text(r));
  // Deflate expands at most 1032 to 1, so a file this short cannot hold the announced pixels; refuse it
  // before reserving memory for them.
  if (uint64_t(bytes.size()) * 1032 < raw_size) return Err(spng_text(SPNG_EIDAT_TOO_SHORT));
  if (out.width > max_side || out.height > max_side) return out;  // undecoded: size and layout only
  // The rows as libspng gives them, the expanded image when the layout changes, and libspng's own row
  // buffers and inflate state.
  const bool same_layout = !palette && !has_trns && ihdr.bit_depth >= 8;
  const uint64_t row_buffers = (uint64_t(1) << 20) + 4 * (raw_size / ihdr.height + 1);
  const auto memory = decode_budget().reserve(raw_size + (same_layout ? 0 : need) + row_buffers);
  // With the layout kept, the rows are the image, with the room asked for.
  std::vector<uint8_t> raw;
  if (same_layout && rgba8_room) raw.reserve(std::max<uint64_t>(raw_size, rgba8_capacity(out)));
  raw.resize(raw_size);
  if (int r = spng_decode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_PNG, 0)) {
    return Err(spng_text(r));
  }

  if (same_layout) {
    out.data = std::move(raw);
    return out;
  }

  if (rgba8_room) out.data.reserve(std::max<uint64_t>(need, rgba8_capacity(out)));
  out.data.assign(need, 0);
  const uint64_t w = ihdr.width;
  const uint64_t raw_row = raw_size / ihdr.height;
  const unsigned depth = ihdr.bit_depth;
  for (uint64_t y = 0; y < ihdr.height; ++y) {
    const uint8_t* src = raw.data() + y * raw_row;
    uint8_t* dst = out.data.data() + y * out.row_bytes();
    if (palette) {
      for (uint64_t x = 0; x < w; ++x) {
        const unsigned idx = depth == 8 ? src[x] : packed_sample(src, x, depth);
        uint8_t* p = dst + x * out.channels;
        if (idx < plte.n_entries) {
          p[0] = plte.entries[idx].red;
          p[1] = plte.entries[idx].green;
          p[2] = plte.entries[idx].blue;
        }
        if (has_trns) p[3] = idx < trns.n_type3_entries ? trns.type3_alpha[idx] : 255;
      }
    } else if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
      if (depth == 16) {
        for (uint64_t x = 0; x < w; ++x) {
          const uint16_t v = load16(src + 2 * x);
          store16(dst + 4 * x, v);
          store16(dst + 4 * x + 2, v == trns.gray ? 0 : 65535);
        }
      } else {
        const unsigned scale = 255 / ((1u << depth) - 1);
        for (uint64_t x = 0; x < w; ++x) {
          const unsigned v = depth == 8 ? src[x] : packed_sample(src, x, depth);
          uint8_t* p = dst + x * out.channels;
          p[0] = uint8_t(v * scale);
          if (has_trns) p[1] = v == trns.gray ? 0 : 255;
        }
      }
    } else {  // truecolour with tRNS
      if (depth == 16) {
        for (uint64_t x = 0; x < w; ++x) {
          const uint16_t r = load16(src + 6 * x), g = load16(src + 6 * x + 2), b = load16(src + 6 * x + 4);
          uint8_t* p = dst + 8 * x;
          store16(p, r);
          store16(p + 2, g);
          store16(p + 4, b);
          store16(p + 6, (r == trns.red && g == trns.green && b == trns.blue) ? 0 : 65535);
        }
      } else {
        for (uint64_t x = 0; x < w; ++x) {
          const uint8_t* s = src + 3 * x;
          uint8_t* p = dst + 4 * x;
          p[0] = s[0];
          p[1] = s[1];
          p[2] = s[2];
          p[3] = (s[0] == trns.red && s[1] == trns.green && s[2] == trns.blue) ? 0 : 255;
        }
      }
    }
  }
  return out;
}

Result<Dimensions, std::string> read_png_dimensions(std::FILE* file) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Err(std::string("out of memory"));
  int rc = spng_set_png_file(ctx.get(), file);
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc == 0 && !header_crc_matches(file)) rc = SPNG_ECHUNK_CRC;
  if (rc != 0) return Err(spng_text(rc));
  return Dimensions{ihdr.width, ihdr.height};
}

namespace {

bool all_zero(const uint8_t* row, size_t n) { return n == 0 || (row[0] == 0 && std::memcmp(row, row + 1, n - 1) == 0); }

// The row as the file stores it: 16-bit samples big-endian.
const uint8_t* stored_row(const uint8_t* row, size_t n, uint8_t bit_depth, std::vector<uint8_t>& scratch) {
  if (bit_depth != 16) return row;
  scratch.resize(n);
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint16_t v = load16(row + i);
    scratch[i] = uint8_t(v >> 8);
    scratch[i + 1] = uint8_t(v);
  }
  return scratch.data();
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
  put_be32(out, uint32_t(length));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  put_be32(out, uint32_t(crc32_z(crc32_z(0, nullptr, 0), out.data() + start, 4 + length)));
}

// The image data of a PNG as libspng's encoder writes it with its default settings: deflate at the
// default level with the filtered strategy, fed one filtered row at a time, its output cut into IDAT
// chunks of IDAT_BYTES (the last one shorter).
class IdatWriter {
 public:
  static constexpr size_t IDAT_BYTES = 8192;

  explicit IdatWriter(std::vector<uint8_t>& png) : png_(png) {}
  IdatWriter(const IdatWriter&) = delete;
  IdatWriter& operator=(const IdatWriter&) = delete;
  ~IdatWriter() {
    if (started_) deflateEnd(&z_);
  }

  bool start() {
    started_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_FILTERED) == Z_OK;
    next_chunk();
    return started_;
  }

  // One filter byte and the filtered row after it.
  bool add(const uint8_t* line, size_t length) {
    z_.next_in = line;
    z_.avail_in = uInt(length);
    int r;
    do {
      r = deflate(&z_, Z_NO_FLUSH);
      if (z_.avail_out == 0) put_full_chunk();
    } while (z_.avail_in != 0);
    return r == Z_OK;
  }

  bool finish() {
    int r = Z_OK;
    while (r != Z_STREAM_END) {
      r = deflate(&z_, Z_FINISH);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return false;
      if (r != Z_STREAM_END && z_.avail_out == 0) put_full_chunk();
    }
    put_chunk(png_, "IDAT", chunk_, IDAT_BYTES - z_.avail_out);
    return true;
  }

 private:
  void next_chunk() {
    z_.next_out = chunk_;
    z_.avail_out = IDAT_BYTES;
  }
  void put_full_chunk() {
    put_chunk(png_, "IDAT", chunk_, IDAT_BYTES);
    next_chunk();
  }

  std::vector<uint8_t>& png_;
  z_stream z_{};
  bool started_ = false;
  uint8_t chunk_[IDAT_BYTES];
};

// The PNG of `height` rows of `row_bytes` each in the given layout, byte for byte as libspng's encoder
// writes it with its default settings (the test compares the two), but with its choice of filters
// (png_filter.h) made faster. A row equal to the one above is not scored at all: Up makes it all zeros,
// a score of 0 that only None can tie (it comes first, and a later filter has to score lower to replace
// it), and None scores 0 only when the row is all zeros (Sub of a row is all zeros only when the row
// is). So such a row is a filter byte, Up or None, and zeros; enlarged images, whose rows come in runs
// of equal rows, spend most of their time in deflate.
Result<std::vector<uint8_t>, std::string> encode_rows(uint32_t width, uint32_t height, uint8_t color_type,
                                                      uint8_t bit_depth, uint8_t channels, uint64_t row_bytes,
                                                      std::span<const uint8_t> data) {
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = bit_depth;
  ihdr.color_type = color_type;
  {
    // libspng's own check of the header, so that a size it refuses fails with its text.
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return Err(std::string("out of memory"));
    if (int r = spng_set_ihdr(ctx.get(), &ihdr)) return Err(spng_text(r));
  }
  std::vector<uint8_t> png(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE));
  uint8_t header[13];
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(width >> (24 - 8 * i));
    header[4 + i] = uint8_t(height >> (24 - 8 * i));
  }
  header[8] = bit_depth;
  header[9] = color_type;
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlacing
  put_chunk(png, "IHDR", header, sizeof header);

  IdatWriter idat(png);
  if (!idat.start()) return Err(spng_text(SPNG_EZLIB_INIT));
  if (row_bytes >= UINT32_MAX) return Err(spng_text(SPNG_EOVERFLOW));  // a row is handed to deflate whole
  const size_t n = size_t(row_bytes);
  const unsigned bpp = channels * (bit_depth / 8);
  const bool scored = n <= png_filter::MAX_SCORED_ROW_BYTES;
  // line: the filter byte and the filtered row; repeated: a filter byte and zeros, which also stand for
  // the row above the first. `prev` is the stored form of the row above; a repeated row leaves it as it
  // is, being equal to it.
  std::vector<uint8_t> line(n + 1), repeated(n + 1, 0), current, above;
  const uint8_t* prev = repeated.data() + 1;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* row = data.data() + y * row_bytes;
    if (scored && y > 0 && std::memcmp(row, row - n, n) == 0) {
      repeated[0] = all_zero(row, n) ? SPNG_FILTER_NONE : SPNG_FILTER_UP;
      if (!idat.add(repeated.data(), n + 1)) return Err(spng_text(SPNG_EZLIB));
      continue;
    }
    const uint8_t* stored = stored_row(row, n, bit_depth, current);
    const unsigned filter = scored ? png_filter::best_filter(stored, prev, n, bpp) : unsigned(SPNG_FILTER_NONE);
    line[0] = uint8_t(filter);
    png_filter::apply_filter(filter, stored, prev, n, bpp, line.data() + 1);
    if (!idat.add(line.data(), n + 1)) return Err(spng_text(SPNG_EZLIB));
    if (stored == current.data()) {  // converted into `current`: keep it as the row above
      current.swap(above);
      prev = above.data();
    } else {
      prev = stored;
    }
  }
  if (!idat.finish()) return Err(spng_text(SPNG_EZLIB));
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace

Result<std::vector<uint8_t>, std::string> encode_png(const Image& image) {
  uint8_t color_type;
  switch (image.channels) {
    case 1:
      color_type = SPNG_COLOR_TYPE_GRAYSCALE;
      break;
    case 2:
      color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
      break;
    case 3:
      color_type = SPNG_COLOR_TYPE_TRUECOLOR;
      break;
    case 4:
      color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
      break;
    default:
      return Err(spng_text(SPNG_ECOLOR_TYPE));
  }
  if (image.bit_depth != 8 && image.bit_depth != 16) return Err(spng_text(SPNG_EBIT_DEPTH));
  if (image.data.size() != image.byte_size()) return Err(spng_text(SPNG_EBUFSIZ));
  return encode_rows(image.width, image.height, color_type, image.bit_depth, image.channels, image.row_bytes(),
                     image.data);
}

Result<std::vector<uint8_t>, std::string> encode_png_rgba8(uint32_t width, uint32_t height,
                                                           std::span<const uint8_t> rgba) {
  const uint64_t row_bytes = uint64_t(width) * 4;
  if (rgba.size() != row_bytes * height) return Err(spng_text(SPNG_EBUFSIZ));
  return encode_rows(width, height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, 4, row_bytes, rgba);
}

}  // namespace tessary::image
