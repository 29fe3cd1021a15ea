#include "image/image_files.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string_view>

#include <unistd.h>

#include <jpeglib.h>

#include "platform/file_system.h"

namespace tessary::image {
namespace {

std::string unsupported_text() { return "The image format could not be determined"; }

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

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
  return *format == ImageFormat::Png ? read_png_dimensions(file.get()) : jpeg_dimensions(file.get());
}

Result<Image, std::string> open_image_file(const std::string& path) {
  const auto format = image_format_of(path);
  if (!format) return Err(unsupported_text());
  auto bytes = platform::fs::read_whole_file(path, MAX_IMAGE_READ_BYTES);
  if (!bytes.ok()) return Err(std::move(bytes).error());
  return *format == ImageFormat::Png ? decode_png(*bytes) : decode_jpeg(*bytes);
}

}  // namespace tessary::image
