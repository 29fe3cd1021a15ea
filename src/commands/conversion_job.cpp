#include "commands/conversion_job.h"

#include <exception>

#include "commands/conversion_control.h"
#include "commands/folders.h"
#include "framework/events.h"
#include "palette/builtin_palettes.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "settings/settings_file.h"

namespace tessary::commands {
namespace fs = platform::fs;

namespace {

// One input of a job: the file and the folder its output goes to (empty: the request's output folder
// as it is, never created).
struct JobFile {
  std::string path;
  std::optional<std::string> batch_output_folder;
};

// Waits while the job is paused; true when it has been cancelled.
framework::Task<bool> check_job_control() {
  if (CONVERSION_STATE.load() == STATE_CANCELLED) co_return true;
  while (CONVERSION_STATE.load() == STATE_PAUSED) {
    co_await framework::sleep_for(PAUSE_POLL_INTERVAL);
    if (CONVERSION_STATE.load() == STATE_CANCELLED) co_return true;
  }
  co_return CONVERSION_STATE.load() == STATE_CANCELLED;
}

void emit_progress(const std::shared_ptr<framework::EventEmitter>& app, std::uint32_t current, std::uint32_t total,
                   const std::string& name) {
  framework::Json payload = framework::Json::object();
  payload["current"] = current;
  payload["total"] = total;
  payload["currentFile"] = name;
  (void)framework::emit_event(app, PROGRESS_EVENT, payload);  // a failed emission is ignored
}

// Marks a job as running for as long as it lives; the loop clears the flag itself when it ends, and
// the guard makes sure a job that ends any other way does not leave it set.
class RunningJob {
 public:
  RunningJob() {
    (void)CONVERSION_STATE.exchange(STATE_RUNNING);
    (void)IS_CONVERTING.exchange(1);
  }
  ~RunningJob() {
    if (!finished_) (void)IS_CONVERTING.exchange(0);
  }
  RunningJob(const RunningJob&) = delete;
  RunningJob& operator=(const RunningJob&) = delete;
  void finished() { finished_ = true; }

 private:
  bool finished_ = false;
};

ConvertOptions build_options(const ConversionRequest& request, const PaletteLookup& lookup) {
  ConvertOptions options;
  options.palette_size = request.palette_size;
  options.scale_factor = request.scale_factor;
  options.filename_template = request.filename_template;
  options.grid_size = request.grid_size;
  if (request.palette_id && lookup) options.palette = lookup(*request.palette_id);
  options.color_count = options.palette ? static_cast<std::uint32_t>(options.palette->size()) : request.palette_size;
  options.scale_only = request.scale_only;
  return options;
}

framework::Task<ConversionResult> run_loop(std::vector<JobFile> files, const ConversionRequest& request,
                                           const ConvertOptions& options,
                                           std::shared_ptr<framework::EventEmitter> app) {
  ConversionResult result;
  OutputNameCounters counters;
  const std::uint32_t total = static_cast<std::uint32_t>(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (co_await check_job_control()) {
      result.skipped = files.size() - i;
      break;
    }
    const JobFile& file = files[i];
    const std::string name = display_file_name(file.path);

    std::string output_folder = request.output_path;
    // Without an output folder no folder is made either: the file fails in convert_one_file.
    if (file.batch_output_folder && !request.output_path.empty()) {
      output_folder = *file.batch_output_folder;
      auto made = fs::ensure_folder(output_folder);
      if (!made.ok()) {
        std::string reason = "フォルダ作成失敗: " + made.error();
        platform::print_diagnostic(name + ": " + reason);
        result.failure_logs.push_back({name, std::move(reason)});
        ++result.failed;
        continue;
      }
    }

    emit_progress(app, static_cast<std::uint32_t>(i), total, name);
    Status<std::string> converted = Ok;
    try {
      converted = convert_one_file(file.path, output_folder, options, &counters);
    } catch (const std::exception& e) {
      // An allocation that fails on a huge image fails that file only.
      converted = Err(std::string(e.what()));
    }
    if (converted.ok()) {
      ++result.success;
    } else {
      platform::print_diagnostic("変換失敗 " + name + ": " + converted.error());
      result.failure_logs.push_back({name, converted.error()});
      ++result.failed;
    }
    emit_progress(app, static_cast<std::uint32_t>(i + 1), total, name);
  }
  (void)IS_CONVERTING.exchange(0);
  co_return result;
}

}  // namespace

framework::Json to_json(const ConversionResult& result) {
  framework::Json logs = framework::Json::array();
  for (const auto& log : result.failure_logs) {
    framework::Json entry = framework::Json::object();
    entry["fileName"] = log.file_name;
    entry["reason"] = log.reason;
    logs.push_back(std::move(entry));
  }
  framework::Json j = framework::Json::object();
  j["success"] = result.success;
  j["failed"] = result.failed;
  j["skipped"] = result.skipped;
  j["failureLogs"] = std::move(logs);
  return j;
}

PaletteLookup settings_palette_lookup() {
  return [](const std::string& id) -> std::optional<std::vector<dot_smither::Rgb>> {
    // Read anew for every job: the page may have saved new user palettes since the last one.
    const settings::AppSettings loaded = settings::load_settings();
    auto colors = palette::colors_for_palette_id(id, loaded.user_palettes);
    if (!colors) return std::nullopt;
    std::vector<dot_smither::Rgb> out;
    out.reserve(colors->size());
    for (const auto& c : *colors) out.push_back({c.red, c.green, c.blue});
    return out;
  };
}

std::string display_file_name(const std::string& path) {
  auto name = fs::file_name(path);
  if (!name || !platform::is_valid_utf8(*name)) return "";
  return *name;
}

std::string relative_output_dir(const std::string& folder, const std::string& parent_folder) {
  auto rest = fs::strip_path_prefix(folder, parent_folder);
  if (!rest) return {};
  // Joined onto the output folder, a ".." would climb out of it and a root would replace it: such a
  // folder does not really lie below the parent.
  for (const auto& part : fs::path_components(*rest)) {
    if (part == ".." || fs::is_path_separator(part.front())) return {};
  }
  return std::move(*rest);
}

std::vector<BatchFile> list_batch_files(const std::string& parent_folder, const std::vector<std::string>& folders) {
  std::vector<BatchFile> out;
  for (const auto& folder : folders) {
    const std::string relative_dir = relative_output_dir(folder, parent_folder);
    auto listing = fs::list_folder(folder);
    if (!listing.ok()) continue;
    for (const auto& entry : *listing) {
      std::string path = fs::join_path(folder, entry);
      auto info = fs::query_path_info(path);
      if (!info.ok() || !is_batch_image(path, *info)) continue;
      out.push_back({std::move(path), relative_dir});
    }
  }
  return out;
}

framework::Task<ConversionResult> run_convert_images(std::vector<std::string> image_paths, ConversionRequest request,
                                                     std::shared_ptr<framework::EventEmitter> app,
                                                     PaletteLookup lookup) {
  RunningJob running;
  const ConvertOptions options = build_options(request, lookup);
  std::vector<JobFile> files;
  files.reserve(image_paths.size());
  for (auto& p : image_paths) files.push_back({std::move(p), std::nullopt});
  auto loop = run_loop(std::move(files), request, options, std::move(app));
  ConversionResult result = co_await std::move(loop);
  running.finished();
  co_return result;
}

framework::Task<ConversionResult> run_batch_conversion(std::string parent_folder, std::vector<std::string> folders,
                                                       ConversionRequest request,
                                                       std::shared_ptr<framework::EventEmitter> app,
                                                       PaletteLookup lookup) {
  RunningJob running;
  const ConvertOptions options = build_options(request, lookup);
  std::vector<JobFile> files;
  for (auto& f : list_batch_files(parent_folder, folders)) {
    files.push_back({std::move(f.path), fs::join_path(request.output_path, f.relative_dir)});
  }
  auto loop = run_loop(std::move(files), request, options, std::move(app));
  ConversionResult result = co_await std::move(loop);
  running.finished();
  co_return result;
}

}  // namespace tessary::commands
