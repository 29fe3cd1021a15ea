#pragma once
// Converting one input image file into one named output file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/output_naming.h"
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

// The reason every file of a job fails with when the job has no output folder.
inline constexpr const char* NO_OUTPUT_FOLDER = "出力フォルダが指定されていません";

// Reads the input, converts it (or, in scale-only mode, only enlarges it), names the output from the
// template, picks a free name in `output_folder` and writes it. The error is the file's failure reason.
// Never creates a folder. An empty `output_folder` fails at once with NO_OUTPUT_FOLDER, so nothing is
// written into the working folder. In scale-only mode every output is a PNG: a PNG input that decodes
// is copied as it is, any other image is written as PNG at its own size or enlarged, and an input that
// does not decode fails. `counters` (the job's, when given) lets the name search start where the job's
// last one for the same name ended.
Status<std::string> convert_one_file(const std::string& input_path, const std::string& output_folder,
                                     const ConvertOptions& options, OutputNameCounters* counters = nullptr);

// The image enlarged `factor` times in both directions with nearest-neighbour sampling, as an 8-bit
// RGBA PNG (factor 1: the image at its own size). An enlargement too large to hold fails with the
// encoding text.
Result<std::vector<std::uint8_t>, std::string> upscale_png(std::span<const std::uint8_t> bytes, std::uint32_t factor);

}  // namespace tessary::commands
