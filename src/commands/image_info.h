#pragma once
// Image information for the file list and the thumbnails of its tiles.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/command_call.h"
#include "framework/runtime.h"
#include "platform/result.h"

namespace tessary::commands {

inline constexpr std::uint32_t THUMBNAIL_SIZE = 80;

struct ImageInfo {
  std::string id;
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string thumbnail_url;
};
framework::Json to_json(const ImageInfo& info);

// One record per path within MAX_IMAGE_FILE_BYTES, dimensions from the header only. Fails at the first
// path whose size or header cannot be read, or when every path is over the limit.
Result<std::vector<ImageInfo>, std::string> get_image_info(const std::vector<std::string>& paths);

// The image decoded by extension, fitted into 80 × 80 in its own layout, as a PNG data URL.
Result<std::string, std::string> thumbnail_data_url(const std::string& path);

// thumbnail_data_url on the blocking pool; the calling task waits without holding its worker.
framework::Task<Result<std::string, std::string>> get_thumbnail(std::string path);

// Standard Base64 with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace tessary::commands
