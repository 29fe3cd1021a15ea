#pragma once
// Where a file or folder dialog opens when the page names no folder for it. Left to itself GTK shows
// its "Recent" view, where a folder cannot be chosen and a typed name leads nowhere, or the process's
// working folder, which is no folder of the user's choosing. The choice is kept apart from the toolkit
// so that it can be tested without a display.

#include <map>
#include <string>
#include <string_view>

namespace tessary::framework {

// The dialogs that each remember the folder they were last confirmed in.
enum class DialogKind { Open, Folder, Save };

// The folder the last dialog of each kind was confirmed in during this run; empty before the first.
using RememberedFolders = std::map<DialogKind, std::string>;

// True when `path` names a folder as well as a file ("out/a.pal", "/a.pal"); false for a bare name
// ("a.pal") or an empty path.
bool has_folder_part(std::string_view path);

// The folder the page's default path opens a dialog in: the path itself when it is an absolute path to
// an existing folder, else the folder of an absolute file path when that exists; empty otherwise.
std::string default_path_folder(std::string_view path);

struct DialogFolders {
  std::string remembered;    // where the last dialog of the same kind was confirmed; empty before
  std::string documents;     // the user's documents folder; empty when the system names none
  std::string home;          // the value of HOME; empty when unset
  std::string account_home;  // the account's home folder from the password database; empty when unknown
};

// The folder for a dialog that the page's default path gives none: the remembered folder, then for a
// save the documents folder, then the home folder (HOME, else the account's, else "/"). Only an
// absolute path to an existing folder counts; any other is passed over.
std::string dialog_start_folder(DialogKind kind, const DialogFolders& folders);

}  // namespace tessary::framework
