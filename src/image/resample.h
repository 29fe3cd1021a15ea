#pragma once
// Resizing decoded images: nearest-neighbour enlargement of 8-bit RGBA pixels and the averaging
// fit-into-a-box of an image in its own layout.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/result.h"

namespace tessary::image {

// The largest RGBA buffer an enlargement may produce: the same bound as the decoder's.
inline constexpr std::uint64_t MAX_ENLARGED_BYTES = MAX_DECODED_BYTES;

struct Size {
  std::uint32_t width = 0, height = 0;
};

// width × factor by height × factor, or the refusal naming that size and the limit when a side does not
// fit in 32 bits or the RGBA buffer would exceed MAX_ENLARGED_BYTES.
Result<Size, std::string> enlarged_size(std::uint32_t width, std::uint32_t height, std::uint32_t factor);

// RGBA pixels of the new size sampled with nearest-neighbour: with an integer factor every source pixel
// becomes a factor × factor block of exactly its value.
std::vector<std::uint8_t> resize_nearest(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t new_width, std::uint32_t new_height);

// The size that fits width × height into box_w × box_h with the aspect ratio kept: the factor is the
// smaller of box_w / width and box_h / height; each side is rounded half away from zero, at least 1.
Size fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_w, std::uint32_t box_h);

// The image resampled to fit_size with an area-averaging filter, in the same channels and bit depth.
Image scale_to_fit(const Image& source, std::uint32_t box_w, std::uint32_t box_h);

}  // namespace tessary::image
