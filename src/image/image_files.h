#pragma once
// Image files opened by their name's extension: "png" is PNG, "jpg" and "jpeg" are JPEG, compared
// without regard to case; the content never chooses the format.

#include <cstdint>
#include <string>

#include "image/image.h"
#include "platform/result.h"

namespace tessary::image {

struct Dimensions {
  std::uint32_t width = 0, height = 0;
};

// Width and height from the file's header only; the pixels are not decoded.
Result<Dimensions, std::string> read_image_dimensions(const std::string& path);

// The whole file decoded in its own pixel layout, subject to the decoder's size limit.
Result<Image, std::string> open_image_file(const std::string& path);

}  // namespace tessary::image
