#pragma once
// Converting one input image file into one named output file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dot_smither/dot_smither.h"
#include "platform/result.h"

namespace tessary::commands {

// The settings of one conversion request, the same for every file of a job.
struct ConvertOptions {
  std::uint32_t palette_size = 16;  // the engine's colour count
  std::uint32_t scale_factor = 1;   // 2 or more enlarges
  std::string filename_template;
  std::optional<std::uint32_t> grid_size;                // none: detected by the engine
  std::optional<std::vector<dot_smither::Rgb>> palette;  // none: automatic colour reduction
  std::uint32_t color_count = 16;                        // the number written for "{colors}"
  bool scale_only = false;
};

// Reads the input, converts it (or, in scale-only mode, only enlarges it), names the output from the
// template, picks a free name in `output_folder` and writes it. The error is the file's failure reason.
// Never creates a folder.
Status<std::string> convert_one_file(const std::string& input_path, const std::string& output_folder,
                                     const ConvertOptions& options);

// The image enlarged `factor` times in both directions with nearest-neighbour sampling, as an 8-bit
// RGBA PNG. An enlargement too large to hold fails with the encoding text.
Result<std::vector<std::uint8_t>, std::string> upscale_png(std::span<const std::uint8_t> bytes, std::uint32_t factor);

}  // namespace tessary::commands
