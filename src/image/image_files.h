#pragma once
// Image files opened by their name's extension: "png" is PNG, "jpg" and "jpeg" are JPEG, compared
// without regard to case; the content never chooses the format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/image.h"
#include "platform/result.h"

namespace tessary::image {

// The largest image file that is read: beyond what the decoders accept (decoded data of at most
// MAX_DECODED_BYTES, which uncompressed PNG rows can hold in at most twice as many bytes, and the
// ancillary chunks they keep), so only files that could never decode are refused by it.
inline constexpr std::uint64_t MAX_IMAGE_READ_BYTES = 2 * MAX_DECODED_BYTES + (128u << 20);

enum class ImageFormat { Png, Jpeg };

// The format the extension of the path's file name names, or none for any other extension or a name
// without one. Looks at the text only.
std::optional<ImageFormat> image_format_of(std::string_view path);

// True when the path's extension names PNG or JPEG: the files that are listed, scanned and converted.
inline bool is_supported_image(std::string_view path) { return image_format_of(path).has_value(); }

// Both read regular files only (links followed) of at most MAX_IMAGE_READ_BYTES, and fail at once for
// anything else with the system's description (fs::open_regular_file).

// Width and height from the file's header only; the pixels are not decoded.
Result<Dimensions, std::string> read_image_dimensions(const std::string& path);

// The whole file decoded in its own pixel layout, subject to the decoder's size limit.
Result<Image, std::string> open_image_file(const std::string& path);

}  // namespace tessary::image
