#pragma once
// The row filters of PNG and the choice among them that libspng's encoder makes.
//
// libspng filters every row the five ways of the format (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth, in
// this order), scores each filtered row by the sum of its bytes read as magnitudes of signed values
// (128 - |x - 128|), and keeps the first filter with the lowest score. A row longer than
// MAX_SCORED_ROW_BYTES scores the same for every filter, so it keeps None.
//
// Rows are given as the file stores them (16-bit samples big-endian), with the row above unfiltered
// (n zeros above the first row) and `bpp` bytes a pixel (1 to 8).

#include <cstddef>
#include <cstdint>

namespace tessary::image::png_filter {

inline constexpr std::size_t MAX_SCORED_ROW_BYTES = 0x7FFFFFFF / 128;

// The filter that libspng's encoder picks for `row` of n bytes below `prev`.
unsigned best_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp);

// `row` filtered with `filter` (0 to 4) into `out` (n bytes).
void apply_filter(unsigned filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                  std::uint8_t* out);

}  // namespace tessary::image::png_filter
