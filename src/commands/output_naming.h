#pragma once
// The output file name of a converted image and the first free path for it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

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

// Nothing, or the failure reason when the rendered name would not stay one file name inside the output
// folder: it holds a path separator or a NUL byte. (".png" is added to every name, so an empty name,
// "." or ".." still names a file of the folder itself.)
Status<std::string> check_output_name(const std::string& name);

// The input's stem for "{original}": "output" when the path has no file name or the stem is not UTF-8.
std::string stem_for_output(const std::string& input_path);

// `folder`/NAME.png, or the first of NAME(1).png, NAME(2).png, ... that the file system reports nothing
// for (a folder or anything else under the name makes it taken). `counter` 0 is NAME.png itself.
std::string unique_output_path(const std::string& folder, const std::string& name, int first_counter = 0);
std::string output_candidate(const std::string& folder, const std::string& name, int counter);

// Writes the bytes under the first free name, as unique_output_path picks it. The file is created
// exclusively, so a file that appears under the chosen name in the meantime (or a dangling link) is
// never overwritten: the search goes on with the next name. The error is the system's description.
tessary::Result<std::string, std::string> write_to_free_output_path(const std::string& folder, const std::string& name,
                                                                    const std::vector<std::uint8_t>& bytes);

}  // namespace tessary::commands
