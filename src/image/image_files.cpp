#include "image/image_files.h"

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string_view>

#include <unistd.h>

#include <jpeglib.h>
#include <spng.h>

#include "platform/file_system.h"

namespace tessary::image {
namespace {

std::string unsupported_text() { return "The image format could not be determined"; }

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
std::uint32_t png_crc32(const unsigned char* bytes, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// The header chunk's checksum. The header reader takes the width and height from the chunk's data
// without looking at the checksum that follows it, so a damaged header would give made-up dimensions;
// the decoder refuses such a file, and so does this.
bool png_header_crc_matches(std::FILE* file) {
  // signature (8), length (4), "IHDR" (4), data (13), CRC (4)
  unsigned char head[33];
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head) return false;
  const std::uint32_t stored = (std::uint32_t(head[29]) << 24) | (std::uint32_t(head[30]) << 16) |
                               (std::uint32_t(head[31]) << 8) | std::uint32_t(head[32]);
  return png_crc32(head + 12, 17) == stored;
}

Result<Dimensions, std::string> png_dimensions(std::FILE* file) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return Err(std::string("out of memory"));
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> guard(ctx, spng_ctx_free);
  int rc = spng_set_png_file(ctx, file);
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx, &ihdr);
  if (rc == 0 && !png_header_crc_matches(file)) rc = SPNG_ECHUNK_CRC;
  if (rc != 0) return Err(std::string(spng_strerror(rc)));
  return Dimensions{ihdr.width, ihdr.height};
}

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

Result<Dimensions, std::string> jpeg_dimensions(std::FILE* file) {
  jpeg_decompress_struct cinfo{};
  JpegErrors err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Err(std::string(err.message));
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  Dimensions d{cinfo.image_width, cinfo.image_height};
  jpeg_destroy_decompress(&cinfo);
  return d;
}

}  // namespace

std::optional<ImageFormat> image_format_of(std::string_view path) {
  auto ext = platform::fs::file_extension(path);
  if (!ext) return std::nullopt;
  std::string lower = *ext;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "png") return ImageFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
  return std::nullopt;
}

Result<Dimensions, std::string> read_image_dimensions(const std::string& path) {
  const auto format = image_format_of(path);
  if (!format) return Err(unsupported_text());
  auto fd = platform::fs::open_regular_file(path, MAX_IMAGE_READ_BYTES);
  if (!fd.ok()) return Err(std::move(fd).error());
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(*fd, "rb"));
  if (!file) {
    const int err = errno;
    ::close(*fd);
    return Err(std::string(std::strerror(err)));
  }
  return *format == ImageFormat::Png ? png_dimensions(file.get()) : jpeg_dimensions(file.get());
}

Result<Image, std::string> open_image_file(const std::string& path) {
  const auto format = image_format_of(path);
  if (!format) return Err(unsupported_text());
  auto bytes = platform::fs::read_whole_file(path, MAX_IMAGE_READ_BYTES);
  if (!bytes.ok()) return Err(std::move(bytes).error());
  return *format == ImageFormat::Png ? decode_png(*bytes) : decode_jpeg(*bytes);
}

}  // namespace tessary::image
