/*
 * Chooses the folder a file dialog starts in: from the page's default path when that is absolute
 * and is an existing folder or has an existing parent, otherwise from a fixed order of fallbacks
 * that ends at "/".
 */
#include "framework/save_dialog_folder.h"

#include <filesystem>
#include <system_error>

namespace tessary::framework {

namespace {

bool is_absolute(std::string_view path) {
#ifdef _WIN32
  return std::filesystem::path(path).is_absolute();
#else
  return !path.empty() && path.front() == '/';
#endif
}

// Only an absolute path to a folder that exists counts as a folder to open a dialog in.
bool is_usable_folder(std::string_view path) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  return is_absolute(path) && std::filesystem::is_directory(path, ec);
}

}  // namespace

bool has_folder_part(std::string_view path) {
#ifdef _WIN32
  return path.find_first_of("/\\:") != std::string_view::npos;
#else
  return path.find('/') != std::string_view::npos;
#endif
}

std::string default_path_folder(std::string_view path) {
  if (!is_absolute(path)) return {};
  if (is_usable_folder(path)) return std::string(path);
  // "/home/u/a.pal" gives "/home/u" when that folder exists.
  std::string parent = std::filesystem::path(path).parent_path().string();
  return is_usable_folder(parent) ? parent : std::string();
}

std::string dialog_start_folder(DialogKind kind, const DialogFolders& folders) {
  // Dialogs other than save get nullptr here, which the loop skips.
  const std::string* choices[] = {&folders.remembered, kind == DialogKind::Save ? &folders.documents : nullptr,
                                  &folders.home, &folders.account_home};
  for (const std::string* folder : choices) {
    if (folder != nullptr && is_usable_folder(*folder)) return *folder;
  }
  return "/";
}

}  // namespace tessary::framework
