// JPEG decoding with libjpeg-turbo's default settings (accurate integer inverse DCT, smooth chroma
// upsampling), and reading a JPEG file's header alone. Warnings about damaged data do not stop the
// decoder: it recovers as libjpeg-turbo does.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "image/decode_budget.h"
#include "image/image.h"

namespace tessary::image {
namespace {

// A progressive JPEG can carry any number of scans, each of which is a full pass over the image; a
// hostile file uses that to make decoding take practically forever. Real files have a handful.
constexpr int MAX_SCANS = 500;

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

void on_message(j_common_ptr, int) {}  // warnings and traces are not printed

// A decompressor whose errors jump back to `err.jump` with their text in `err.message`. Destroying it
// frees whatever the library holds, whether or not it was ever created.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};

  Decompressor() {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    err.base.emit_message = on_message;
    err.base.output_message = [](j_common_ptr) {};
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// Runs `step` on the state, catching the decompressor's errors: true when the step ran to its end and
// succeeded, false with the text in the error manager otherwise. A jump back here leaves the step's
// frames without running a destructor, so a step keeps every object that has one in `state`, which
// lives outside them; this frame holds no local that the jump could leave stale.
template <class State>
bool run_caught(State& state, bool (*step)(State&)) {
  if (setjmp(state.jpeg.err.jump)) return false;
  return step(state);
}

std::string error_text(const Decompressor& jpeg) { return jpeg.err.message; }

void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > MAX_SCANS) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG has more than %d scans", MAX_SCANS);
    longjmp(err->jump, 2);
  }
}

// What the decoder itself holds beside the output: a progressive (or otherwise multi-scan) file keeps
// every DCT coefficient of the whole image until its last scan, 128 bytes a block of each component, as
// libjpeg-turbo lays the buffers out; the rest is rows and tables, well within the slack.
uint64_t decoder_working_bytes(const jpeg_decompress_struct& cinfo) {
  uint64_t coefficients = 0;
  if (jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&cinfo))) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      const uint64_t h = uint64_t(comp.h_samp_factor), v = uint64_t(comp.v_samp_factor);
      const uint64_t columns = (uint64_t(comp.width_in_blocks) + h - 1) / h * h;
      const uint64_t rows = (uint64_t(comp.height_in_blocks) + v - 1) / v * v;
      coefficients += columns * rows * sizeof(JBLOCK);
    }
  }
  const uint64_t slack = (uint64_t(4) << 20) + uint64_t(256) * cinfo.output_width * uint64_t(cinfo.num_components);
  return coefficients + slack;
}

// What one decoding works on. The reservation comes first, so that it is given back only after the
// decompressor has freed its buffers.
struct DecodeState {
  DecodeBudget::Reservation memory;
  Decompressor jpeg;
  jpeg_progress_mgr progress{};
  std::span<const uint8_t> bytes;
  uint32_t max_side = UINT32_MAX;
  bool rgba8_room = false;
  Image out;
  std::vector<uint8_t> cmyk_row;
};

bool decode_into(DecodeState& s) {
  jpeg_decompress_struct& cinfo = s.jpeg.cinfo;
  jpeg_create_decompress(&cinfo);
  s.progress.progress_monitor = on_progress;
  cinfo.progress = &s.progress;
  jpeg_mem_src(&cinfo, s.bytes.data(), static_cast<unsigned long>(s.bytes.size()));
  jpeg_read_header(&cinfo, TRUE);

  bool cmyk = false;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      cinfo.out_color_space = JCS_RGB;
      break;
  }
  jpeg_calc_output_dimensions(&cinfo);
  Image& out = s.out;
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  out.bit_depth = 8;
  const uint64_t need = out.byte_size();
  if (need > MAX_DECODED_BYTES) {
    std::snprintf(s.jpeg.err.message, sizeof s.jpeg.err.message,
                  "image too large: decoding needs %llu bytes, limit %llu", static_cast<unsigned long long>(need),
                  static_cast<unsigned long long>(MAX_DECODED_BYTES));
    return false;
  }
  if (out.width > s.max_side || out.height > s.max_side) return true;  // undecoded: size and layout only

  // Reserve the output and the decoder's own buffers before either exists, and hold the decoder to what
  // it announced: libjpeg-turbo refuses to allocate whole-image buffers beyond max_memory_to_use.
  const uint64_t working = decoder_working_bytes(cinfo);
  s.memory = decode_budget().reserve(need + working);
  cinfo.mem->max_memory_to_use = long(working);
  jpeg_start_decompress(&cinfo);
  // The room asked for, untouched memory until it is used.
  if (s.rgba8_room) out.data.reserve(std::max<uint64_t>(need, rgba8_capacity(out)));
  out.data.assign(need, 0);
  if (cmyk) s.cmyk_row.assign(uint64_t(out.width) * 4, 0);
  const bool adobe_inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* dst = out.data.data() + uint64_t(cinfo.output_scanline) * out.row_bytes();
    JSAMPROW row = cmyk ? s.cmyk_row.data() : dst;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted (0 = full ink); others store ink directly.
      const uint8_t* src = s.cmyk_row.data();
      for (uint64_t x = 0; x < out.width; ++x) {
        unsigned c = src[4 * x], m = src[4 * x + 1], yy = src[4 * x + 2], k = src[4 * x + 3];
        if (!adobe_inverted) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        dst[3 * x] = uint8_t((c * k + 127) / 255);
        dst[3 * x + 1] = uint8_t((m * k + 127) / 255);
        dst[3 * x + 2] = uint8_t((yy * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// What reading the header works on.
struct HeaderState {
  Decompressor jpeg;
  std::FILE* file = nullptr;
  Dimensions size;
};

bool read_header_into(HeaderState& s) {
  jpeg_create_decompress(&s.jpeg.cinfo);
  jpeg_stdio_src(&s.jpeg.cinfo, s.file);
  jpeg_read_header(&s.jpeg.cinfo, TRUE);
  s.size = {s.jpeg.cinfo.image_width, s.jpeg.cinfo.image_height};
  return true;
}

}  // namespace

Result<Image, std::string> decode_jpeg(std::span<const uint8_t> bytes, uint32_t max_side, bool rgba8_room) {
  auto s = std::make_unique<DecodeState>();
  s->bytes = bytes;
  s->max_side = max_side;
  s->rgba8_room = rgba8_room;
  if (!run_caught(*s, decode_into)) return Err(error_text(s->jpeg));
  return std::move(s->out);
}

Result<Dimensions, std::string> read_jpeg_dimensions(std::FILE* file) {
  HeaderState s;
  s.file = file;
  if (!run_caught(s, read_header_into)) return Err(error_text(s.jpeg));
  return s.size;
}

}  // namespace tessary::image
