/*
 * Routes each program command from the page by name, through a fixed table, to one handler that
 * reads its arguments and answers the call. Synchronous handlers run inside dispatch_command on
 * the calling thread. Asynchronous ones run as spawned runtime tasks and reply once their work has
 * been awaited. For both kinds, exceptions are caught at dispatch and turned into a rejection that
 * carries the exception text.
 */
#include "commands/dispatch.h"

#include <functional>
#include <string_view>
#include <unordered_map>

#include "commands/conversion_control.h"
#include "commands/conversion_job.h"
#include "commands/folders.h"
#include "commands/image_info.h"
#include "framework/command_args.h"
#include "framework/runtime.h"
#include "json/json.h"
#include "palette/builtin_palettes.h"
#include "settings/palette_commands.h"
#include "settings/settings_file.h"

namespace tessary::commands {
namespace {

using framework::CommandCall;
using framework::Json;
using framework::reply_to_command;
using framework::take_command_argument;
using framework::Task;

// Resolves with the value converted to Json, or rejects with the error text; the thumbnail command
// uses it.
template <class T>
void reply_result(const CommandCall& call, const Result<T, std::string>& result) {
  if (result.ok()) {
    reply_to_command(call, Json(*result));
  } else {
    call.reject_text(result.error());
  }
}

// For commands that return no value: success resolves with the JSON text null, and failure rejects
// with the error string.
void reply_status(const CommandCall& call, const Status<std::string>& status) {
  if (status.ok()) {
    call.resolve("null");
  } else {
    call.reject_text(status.error());
  }
}

// Builds a JSON array by converting each element with its own to_json, keeping the list's order;
// an empty list gives [].
Json to_json_list(const std::vector<FolderInfo>& list) {
  Json j = Json::array();
  for (const auto& f : list) j.push_back(to_json(f));
  return j;
}

Json to_json_list(const std::vector<ImageInfo>& list) {
  Json j = Json::array();
  for (const auto& i : list) j.push_back(to_json(i));
  return j;
}

// `outputPath` to `scaleOnly`, in their reading order.
bool take_request(const CommandCall& call, ConversionRequest& r) {
  // The && chain stops at the first argument that cannot be taken, so the later ones are left
  // unread and false is returned.
  return take_command_argument(call, "outputPath", r.output_path) &&
         take_command_argument(call, "paletteSize", r.palette_size) &&
         take_command_argument(call, "scaleFactor", r.scale_factor) &&
         take_command_argument(call, "filenameTemplate", r.filename_template) &&
         take_command_argument(call, "gridSize", r.grid_size) &&
         take_command_argument(call, "paletteId", r.palette_id) &&
         take_command_argument(call, "scaleOnly", r.scale_only);
}

// ---- synchronous commands (main thread) ----------------------------------------------------------

using SyncCommand = void (*)(const CommandCall&);

// Resolves with null whether or not a job runs: pause_conversion leaves the state untouched when
// IS_CONVERTING is not 1, so the page cannot tell the two cases apart.
void cmd_pause(const CommandCall& call) {
  pause_conversion();
  call.resolve("null");
}
void cmd_resume(const CommandCall& call) {
  resume_conversion();
  call.resolve("null");
}
void cmd_cancel(const CommandCall& call) {
  cancel_conversion();
  call.resolve("null");
}

// The reply is the expanded list; expand_paths drops paths that cannot be queried or are not
// supported images instead of failing the call.
void cmd_expand_paths(const CommandCall& call) {
  std::vector<std::string> paths;
  if (!take_command_argument(call, "paths", paths)) return;
  reply_to_command(call, Json(expand_paths(paths)));
}

void cmd_is_directory(const CommandCall& call) {
  std::string path;
  if (!take_command_argument(call, "path", path)) return;
  reply_to_command(call, Json(is_directory(path)));
}

void cmd_scan_folders(const CommandCall& call) {
  std::string parent;
  if (!take_command_argument(call, "parentPath", parent)) return;
  auto scanned = scan_folders_recursive(parent);
  // An invalid parent folder rejects the call with the scan's error text instead of answering with
  // an empty list.
  if (!scanned.ok()) return call.reject_text(scanned.error());
  reply_to_command(call, to_json_list(*scanned));
}

void cmd_open_folder(const CommandCall& call) {
  std::string path;
  if (!take_command_argument(call, "path", path)) return;
  reply_status(call, open_folder(path));
}

// The result of load_settings_command is handed to resolve as it is, with no Json conversion here.
void cmd_load_settings(const CommandCall& call) { call.resolve(settings::load_settings_command()); }

void cmd_save_settings(const CommandCall& call) {
  settings::AppSettings s;
  if (!take_command_argument(call, "settings", s)) return;
  reply_status(call, settings::save_settings_command(s));
}

void cmd_builtin_palettes(const CommandCall& call) { reply_to_command(call, Json(palette::get_builtin_palettes())); }

// Both arguments must be taken before a palette is made; the reply is the Json of what
// create_palette returns.
void create_palette_command(const CommandCall& call) {
  std::string name;
  std::vector<palette::Rgb> colors;
  if (!take_command_argument(call, "name", name) || !take_command_argument(call, "colors", colors)) return;
  reply_to_command(call, Json(settings::create_palette(std::move(name), std::move(colors))));
}

void export_palette_command(const CommandCall& call) {
  std::string path;
  std::vector<palette::Rgb> colors;
  if (!take_command_argument(call, "path", path) || !take_command_argument(call, "colors", colors)) return;
  reply_status(call, settings::export_palette(path, colors));
}

void cmd_update_palette(const CommandCall& call) {
  std::string id, name;
  std::vector<palette::Rgb> colors;
  if (!take_command_argument(call, "id", id) || !take_command_argument(call, "name", name) ||
      !take_command_argument(call, "colors", colors))
    return;
  reply_status(call, settings::update_palette(id, std::move(name), std::move(colors)));
}

void cmd_update_palette_name(const CommandCall& call) {
  std::string id, name;
  if (!take_command_argument(call, "id", id) || !take_command_argument(call, "name", name)) return;
  reply_status(call, settings::update_palette_name(id, std::move(name)));
}

void cmd_delete_user_palette(const CommandCall& call) {
  std::string id;
  if (!take_command_argument(call, "id", id)) return;
  reply_status(call, settings::delete_user_palette(id));
}

// ---- asynchronous commands (runtime tasks) -------------------------------------------------------

using AsyncCommand = Task<void> (*)(CommandCall);

// The call is taken by value, so the task keeps its own copy while the job is awaited.
Task<void> cmd_convert_images(CommandCall call) {
  auto app = call.app_handle();  // taken before the first argument is read
  std::vector<std::string> paths;
  ConversionRequest request;
  // A missing argument returns before run_convert_images is called, so no job starts and the
  // control bytes keep their values.
  if (!take_command_argument(call, "imagePaths", paths) || !take_request(call, request)) co_return;
  auto job = run_convert_images(std::move(paths), std::move(request), std::move(app), settings_palette_lookup());
  // The reply comes only once every file is done or the job is cancelled; the result is then
  // converted to the page's object.
  ConversionResult result = co_await std::move(job);
  reply_to_command(call, to_json(result));
}

Task<void> cmd_start_batch(CommandCall call) {
  auto app = call.app_handle();
  std::string parent;
  std::vector<std::string> folders;
  ConversionRequest request;
  if (!take_command_argument(call, "parentFolder", parent) || !take_command_argument(call, "folders", folders) ||
      !take_request(call, request)) {
    co_return;
  }
  auto job = run_batch_conversion(std::move(parent), std::move(folders), std::move(request), std::move(app),
                                  settings_palette_lookup());
  // As for convert_images, the reply waits for the whole job; the batch's files are listed inside
  // run_batch_conversion.
  ConversionResult result = co_await std::move(job);
  reply_to_command(call, to_json(result));
}

Task<void> cmd_get_image_info(CommandCall call) {
  std::vector<std::string> paths;
  if (!take_command_argument(call, "paths", paths)) co_return;
  auto info = get_image_info(paths);
  if (!info.ok()) co_return call.reject_text(info.error());
  reply_to_command(call, to_json_list(*info));
}

Task<void> cmd_get_thumbnail(CommandCall call) {
  std::string path;
  if (!take_command_argument(call, "path", path)) co_return;
  // The thumbnail work is its own task; this one suspends on it and then answers with its Ok value
  // or its error text.
  auto work = get_thumbnail(std::move(path));
  auto thumbnail = co_await std::move(work);
  reply_result(call, thumbnail);
}

Task<void> cmd_import_palette(CommandCall call) {
  std::string path, name;
  if (!take_command_argument(call, "path", path) || !take_command_argument(call, "name", name)) co_return;
  auto imported = settings::import_palette(path, std::move(name));
  if (!imported.ok()) co_return call.reject_text(imported.error());
  reply_to_command(call, Json(*imported));
}

// One table row: exactly one of the two pointers is set, and dispatch_command takes the async path
// whenever async is non-null.
struct Entry {
  SyncCommand sync = nullptr;
  AsyncCommand async = nullptr;
};

const std::unordered_map<std::string_view, Entry>& command_table() {
  // Built once on first use as a function-local static, whose initialisation C++ makes
  // thread-safe; the string_view keys refer to string literals, so they never dangle.
  static const std::unordered_map<std::string_view, Entry> table = {
      {"convert_images", {nullptr, cmd_convert_images}},
      {"start_batch_conversion", {nullptr, cmd_start_batch}},
      {"pause_conversion", {cmd_pause, nullptr}},
      {"resume_conversion", {cmd_resume, nullptr}},
      {"cancel_conversion", {cmd_cancel, nullptr}},
      {"get_image_info", {nullptr, cmd_get_image_info}},
      {"get_thumbnail", {nullptr, cmd_get_thumbnail}},
      {"expand_paths", {cmd_expand_paths, nullptr}},
      {"is_directory", {cmd_is_directory, nullptr}},
      {"scan_folders_recursive", {cmd_scan_folders, nullptr}},
      {"open_folder", {cmd_open_folder, nullptr}},
      {"load_settings", {cmd_load_settings, nullptr}},
      {"save_settings", {cmd_save_settings, nullptr}},
      {"get_builtin_palettes", {cmd_builtin_palettes, nullptr}},
      {"create_palette", {create_palette_command, nullptr}},
      {"import_palette", {nullptr, cmd_import_palette}},
      {"export_palette", {export_palette_command, nullptr}},
      {"update_palette", {cmd_update_palette, nullptr}},
      {"update_palette_name", {cmd_update_palette_name, nullptr}},
      {"delete_user_palette", {cmd_delete_user_palette, nullptr}},
  };
  return table;
}

}  // namespace

bool dispatch_command(framework::CommandCall call) {
  const auto& table = command_table();
  auto it = table.find(call.name());
  if (it == table.end()) return false;
  // Copied out of the table so that the task's lambda can capture it by value.
  const Entry entry = it->second;
  if (entry.async) {
    // The lambda captures call and entry by copy; true is returned right after spawning, before
    // the command has answered.
    framework::spawn_task([call, entry]() -> Task<void> {
      try {
        // Creating the handler's task and awaiting it both sit inside the try, so an exception
        // thrown by either one is caught here.
        auto task = entry.async(call);
        co_await std::move(task);
      } catch (const std::exception& e) {
        call.reject_text(e.what());  // never leave a call without its reply
      }
    });
    return true;
  }
  try {
    // Runs on the dispatching thread before returning; an exception that escapes becomes a
    // rejection, as it does for async commands.
    entry.sync(call);
  } catch (const std::exception& e) {
    call.reject_text(e.what());
  }
  return true;
}

}  // namespace tessary::commands
