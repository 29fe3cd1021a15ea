#pragma once
// Path expansion, the folder-tree scan of batch mode and opening a folder in the desktop's file
// manager. Which files count as images is the codec layer's rule (image::is_supported_image).

#include <cstdint>
#include <string>
#include <vector>

#include "framework/command_call.h"
#include "platform/file_system.h"
#include "platform/result.h"

namespace tessary::commands {

inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 20'971'520;

// An image that batch mode counts and converts: a file (links followed) whose extension names a
// supported image, of at most MAX_IMAGE_FILE_BYTES.
bool is_batch_image(const std::string& path, const platform::fs::PathInfo& info);

struct FolderInfo {
  std::string path;
  std::string relative_path;
  std::string name;
  std::uint64_t image_count = 0;
};
framework::Json to_json(const FolderInfo& f);

// Every given path in order: a folder becomes the images found below it at any depth (in listing
// order, each sub-folder's images in its place), a supported image file stays, anything else is left
// out. Never fails. Links are followed and a folder is walked at every path that reaches it, except a
// link back to a folder the walk is inside (which would never end) and, within one given folder, a
// folder already walked 16 times (one line on standard error says so).
std::vector<std::string> expand_paths(const std::vector<std::string>& paths);
void collect_images_recursive(const std::string& folder, std::vector<std::string>& out);

bool is_directory(const std::string& path);

// Every folder of the tree below `parent_path` (itself included) that directly holds supported images
// of at most MAX_IMAGE_FILE_BYTES, sorted by the bytes of `relative_path`; "無効なフォルダです" when the
// parent is not a folder. A folder that links make reachable by several paths has an entry at each of
// them, with the same exceptions as expand_paths.
Result<std::vector<FolderInfo>, std::string> scan_folders_recursive(const std::string& parent_path);
void scan_folder_tree(const std::string& folder, const std::string& parent, std::vector<FolderInfo>& out);

// Starts the file manager on the path without waiting; "フォルダを開けません: " and the system's
// description when it cannot be started.
Status<std::string> open_folder(const std::string& path);

}  // namespace tessary::commands
