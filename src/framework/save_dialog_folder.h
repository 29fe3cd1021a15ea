#pragma once
// Where a save dialog opens when the page names only a file: a bare name would otherwise leave the
// dialog in the process's working folder, which is no folder of the user's choosing. The choice is kept
// apart from the toolkit so that it can be tested without a display.

#include <string>
#include <string_view>

namespace tessary::framework {

// True when `path` names a folder as well as a file ("out/a.pal", "/a.pal"); false for a bare name
// ("a.pal") or an empty path.
bool has_folder_part(std::string_view path);

struct SaveDialogFolders {
  std::string last_confirmed;  // the folder the last save dialog of this run was confirmed in; empty before
  std::string documents;       // the user's documents folder; empty when the system names none
  std::string home;
};

// The folder for a save dialog whose default path has no folder part: the one the last save dialog of
// this run was confirmed in, else the documents folder, else the home folder. A folder that does not
// exist (any more) is passed over.
std::string save_dialog_folder(const SaveDialogFolders& folders);

}  // namespace tessary::framework
