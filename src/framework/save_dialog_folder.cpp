#include "framework/save_dialog_folder.h"

#include <filesystem>
#include <system_error>

namespace tessary::framework {

bool has_folder_part(std::string_view path) {
#ifdef _WIN32
  return path.find_first_of("/\\:") != std::string_view::npos;
#else
  return path.find('/') != std::string_view::npos;
#endif
}

std::string save_dialog_folder(const SaveDialogFolders& folders) {
  for (const std::string* folder : {&folders.last_confirmed, &folders.documents}) {
    std::error_code ec;
    if (!folder->empty() && std::filesystem::is_directory(*folder, ec)) return *folder;
  }
  return folders.home;
}

}  // namespace tessary::framework
