#pragma once
// The output file name of a converted image and the first free path for it.

#include <cstdint>
#include <string>

namespace tessary::commands {

struct NameValues {
  std::string stem;
  std::uint32_t color_count = 0;
  std::uint32_t scale_factor = 0;
  std::uint32_t grid_size = 0;
};

// Replaces, in this order and each on the result of the previous step, every "{original}" by the stem,
// "{colors}" by the colour count, "{scale}" by the factor and "x", "{grid}" by the grid size and "px".
std::string render_output_name(const std::string& filename_template, const NameValues& values);

// The input's stem for "{original}": "output" when the path has no file name or the stem is not UTF-8.
std::string stem_for_output(const std::string& input_path);

// `folder`/NAME.png, or the first of NAME(1).png, NAME(2).png, ... that the file system reports nothing
// for (a folder or anything else under the name makes it taken).
std::string unique_output_path(const std::string& folder, const std::string& name);

}  // namespace tessary::commands
