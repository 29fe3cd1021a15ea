/*
 * Reads image files whose format comes from the file name's extension alone: dimensions are read
 * from the header through a stdio stream over a descriptor that open_regular_file has checked, and
 * a full open reads the whole file into memory before decoding it.
 */
#include "image/image_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <unistd.h>

#include "platform/file_system.h"

namespace tessary::image {
namespace {

std::string unsupported_text() { return "The image format could not be determined"; }

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

std::optional<ImageFormat> image_format_of(std::string_view path) {
  auto ext = platform::fs::file_extension(path);
  if (!ext) return std::nullopt;
  std::string lower = *ext;
  for (char& c : lower) {
    // ASCII letters only, so "PNG" and "Png" both match.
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
    // errno is saved before close can change it; fdopen failed, so nothing else owns the
    // descriptor.
    const int err = errno;
    ::close(*fd);
    return Err(std::string(std::strerror(err)));
  }
  // A .png file holding JPEG data goes to the PNG reader and fails there.
  return *format == ImageFormat::Png ? read_png_dimensions(file.get()) : read_jpeg_dimensions(file.get());
}

Result<Image, std::string> open_image_file(const std::string& path) {
  const auto format = image_format_of(path);
  if (!format) return Err(unsupported_text());
  auto bytes = platform::fs::read_whole_file(path, MAX_IMAGE_READ_BYTES);
  if (!bytes.ok()) return Err(std::move(bytes).error());
  return *format == ImageFormat::Png ? decode_png(*bytes) : decode_jpeg(*bytes);
}

}  // namespace tessary::image
