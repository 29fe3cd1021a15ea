#pragma once
// The conversion jobs: a list of chosen files, or the images directly inside each ticked folder, one
// file after the other, with progress events and pause, resume and cancel through the control bytes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/convert_file.h"
#include "framework/command_call.h"
#include "framework/runtime.h"

namespace tessary::commands {

inline constexpr std::chrono::milliseconds PAUSE_POLL_INTERVAL{100};
inline constexpr const char* PROGRESS_EVENT = "conversion-progress";

struct FailureLog {
  std::string file_name;
  std::string reason;
};

struct ConversionResult {
  std::uint64_t success = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  std::vector<FailureLog> failure_logs;
};
framework::Json to_json(const ConversionResult& result);

// The arguments that both conversion commands share.
struct ConversionRequest {
  std::string output_path;
  std::uint32_t palette_size = 16;
  std::uint32_t scale_factor = 1;
  std::string filename_template;
  std::optional<std::uint32_t> grid_size;
  std::optional<std::string> palette_id;
  bool scale_only = false;
};

struct BatchFile {
  std::string path;
  std::string relative_dir;
};

// The colours of the palette an id names, or none. The default reads the settings anew.
using PaletteLookup = std::function<std::optional<std::vector<dot_smither::Rgb>>(const std::string& id)>;
PaletteLookup settings_palette_lookup();

// The folder's path relative to `parent_folder`, by components; empty when it is the parent itself or
// does not lie below it, which includes a relative path that holds ".." or would leave the output
// folder when joined onto it.
std::string relative_output_dir(const std::string& folder, const std::string& parent_folder);

// The supported images of at most MAX_IMAGE_FILE_BYTES directly inside each folder, folders in the
// given order and files in listing order, each with its folder's path relative to `parent_folder`.
std::vector<BatchFile> list_batch_files(const std::string& parent_folder, const std::vector<std::string>& folders);

// The file's name for events and logs: its last path component, or "" when there is none or it is not
// UTF-8.
std::string display_file_name(const std::string& path);

// Both jobs set the control bytes when they start, clear IS_CONVERTING when their loop ends, and always
// give a result. With an empty output folder every file fails with NO_OUTPUT_FOLDER and nothing is
// written or created anywhere.
framework::Task<ConversionResult> run_convert_images(std::vector<std::string> image_paths, ConversionRequest request,
                                                     std::shared_ptr<framework::EventEmitter> app,
                                                     PaletteLookup lookup = settings_palette_lookup());
framework::Task<ConversionResult> run_batch_conversion(std::string parent_folder, std::vector<std::string> folders,
                                                       ConversionRequest request,
                                                       std::shared_ptr<framework::EventEmitter> app,
                                                       PaletteLookup lookup = settings_palette_lookup());

}  // namespace tessary::commands
