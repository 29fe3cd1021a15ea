#include "commands/folders.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "image/image_files.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace tessary::commands {
namespace fs = platform::fs;

namespace {

using FolderId = std::pair<std::uint64_t, std::uint64_t>;

// How many times one walk may enter the same real folder (by device and inode). No ordinary tree reaches
// a folder that often; a tree whose links reach folders in ever more ways (a ladder of levels that each
// hold two links to the next one doubles the paths at every level) would otherwise make a walk, and its
// reply, grow without bound.
constexpr int kMaxEntriesPerFolder = 16;

FolderId id_of(const fs::PathInfo& info) { return {info.device, info.inode}; }

struct Entry {
  std::string path;
  fs::PathInfo info;
};

// Walks the tree below `root` (itself included), links followed, depth first in listing order, with an
// explicit stack so that a very deep tree cannot exhaust the thread's stack. A folder is walked at every
// path it is reached by, except that a folder already on the chain of folders being walked (a link back
// to an ancestor, or to the folder itself) is passed over, which ends every loop, and so is a folder
// already entered kMaxEntriesPerFolder times (one line on standard error says so). A folder that cannot
// be listed gives nothing. `on_folder(path, entries)` is called as a folder is entered, with those of its
// entries whose kind could be read, in listing order; `on_file(entry)` for each of them that is a file,
// in its place: after everything below the sub-folders listed before it.
template <class OnFolder, class OnFile>
void walk_folder_tree(const std::string& root, OnFolder on_folder, OnFile on_file) {
  struct Frame {
    FolderId id;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;     // the chain of folders being walked, the root first
  std::set<FolderId> on_chain;  // their ids
  std::map<FolderId, int> times_entered;

  auto enter = [&](const std::string& path, const FolderId& id) {
    if (on_chain.contains(id)) return;
    int& entered = times_entered[id];
    if (entered == kMaxEntriesPerFolder) {
      ++entered;  // said once per folder
      platform::print_diagnostic("同じフォルダに辿る経路が多すぎるため、以降は読み飛ばします: " + path);
      return;
    }
    if (entered > kMaxEntriesPerFolder) return;
    ++entered;
    auto listing = fs::list_folder(path);
    if (!listing.ok()) return;
    Frame frame{id, {}, 0};
    for (const auto& name : *listing) {
      std::string child = fs::join_path(path, name);
      auto info = fs::query_path_info(child);
      if (info.ok()) frame.entries.push_back(Entry{std::move(child), *info});
    }
    on_folder(path, frame.entries);
    on_chain.insert(id);
    stack.push_back(std::move(frame));
  };

  auto start = fs::query_path_info(root);
  if (!start.ok() || start->kind != fs::PathKind::Folder) return;
  enter(root, id_of(*start));

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      on_chain.erase(top.id);
      stack.pop_back();
      continue;
    }
    Entry entry = std::move(top.entries[top.next++]);  // `top` may dangle once a folder is entered
    if (entry.info.kind == fs::PathKind::Folder) {
      enter(entry.path, id_of(entry.info));
    } else if (entry.info.kind == fs::PathKind::File) {
      on_file(entry);
    }
  }
}

}  // namespace

bool is_batch_image(const std::string& path, const fs::PathInfo& info) {
  return info.kind == fs::PathKind::File && image::is_supported_image(path) && info.size <= MAX_IMAGE_FILE_BYTES;
}

framework::Json to_json(const FolderInfo& f) {
  framework::Json j = framework::Json::object();
  j["path"] = f.path;
  j["relativePath"] = f.relative_path;
  j["name"] = f.name;
  j["imageCount"] = f.image_count;
  return j;
}

void collect_images_recursive(const std::string& folder, std::vector<std::string>& out) {
  walk_folder_tree(
      folder, [](const std::string&, const std::vector<Entry>&) {},
      [&](const Entry& file) {
        if (image::is_supported_image(file.path) && platform::is_valid_utf8(file.path)) out.push_back(file.path);
      });
}

std::vector<std::string> expand_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    auto info = fs::query_path_info(p);
    if (!info.ok()) continue;
    if (info->kind == fs::PathKind::Folder) {
      collect_images_recursive(p, out);
    } else if (info->kind == fs::PathKind::File && image::is_supported_image(p)) {
      out.push_back(p);
    }
  }
  return out;
}

bool is_directory(const std::string& path) { return fs::is_folder(path); }

void scan_folder_tree(const std::string& folder, const std::string& parent, std::vector<FolderInfo>& out) {
  // Each folder is recorded as it is entered, when it directly holds images.
  auto record = [&](const std::string& path, const std::vector<Entry>& entries) {
    const auto count = static_cast<std::uint64_t>(
        std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return is_batch_image(e.path, e.info); }));
    if (count == 0) return;
    std::string rel = fs::strip_path_prefix(path, parent).value_or(std::string());
    auto name = fs::file_name(path);
    out.push_back(FolderInfo{platform::utf8_lossy(path), rel.empty() ? "." : platform::utf8_lossy(rel),
                             name ? platform::utf8_lossy(*name) : ".", count});
  };
  walk_folder_tree(folder, record, [](const Entry&) {});
}

Result<std::vector<FolderInfo>, std::string> scan_folders_recursive(const std::string& parent_path) {
  if (!fs::is_folder(parent_path)) return Err(std::string("無効なフォルダです"));
  std::vector<FolderInfo> out;
  scan_folder_tree(parent_path, parent_path, out);
  std::stable_sort(out.begin(), out.end(), [](const FolderInfo& a, const FolderInfo& b) {
    return a.relative_path < b.relative_path;  // char_traits<char> compares as unsigned bytes
  });
  return out;
}

Status<std::string> open_folder(const std::string& path) {
  // The path is the file manager's only argument. One that begins with "-" would be read as an
  // option, so it is handed over as "./-..." which names the same file.
  std::string arg = !path.empty() && path.front() == '-' ? "./" + path : path;
  auto started = platform::start_process("xdg-open", {arg});
  if (!started.ok()) return Err("フォルダを開けません: " + started.error());
  return Ok;
}

}  // namespace tessary::commands
