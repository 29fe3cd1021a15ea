#pragma once
// Whole-file text reading, the replace-by-rename save used for files that must never be seen
// half-written, and the write of a file that the user names.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/utf8.h"

namespace tessary::platform {

// The description `read_file_text` gives for bytes that are not valid UTF-8.
inline constexpr std::string_view INVALID_UTF8_DESCRIPTION = "stream did not contain valid UTF-8";

// Reads the whole of a regular file as UTF-8 text (fs::read_whole_file). On failure the error is the
// system's description of it (for a folder "Is a directory", for a pipe or device "Invalid argument",
// for a file of more than `max_bytes` bytes "File too large"), or INVALID_UTF8_DESCRIPTION.
Result<std::string, std::string> read_file_text(const std::filesystem::path& path,
                                                std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The file that a link at `path` leads to, or `path` itself when it is no link. For a link to nothing,
// the name its chain of links ends at (where writing through the link makes the file), followed as far
// as the system follows a chain (40 links); for a longer chain or a loop, `path` itself.
std::filesystem::path followed_link(const std::filesystem::path& path);

// Permissions of the file that write_file_atomically leaves at the path.
struct ReplaceModes {
  unsigned new_file = 0600;  // when no file was there before, less the umask
  unsigned always = 0;       // added either way, also to the permissions kept from the file replaced
};

// Replaces the file at `path` with `bytes` so that no reader ever sees a torn file: the bytes go to a
// new file in the same folder (named after the file, shortened where that name would be too long), are
// flushed to disk, and that file is renamed over `path`. A link at `path` is followed, so the file it
// points to is replaced (or made, where it does not exist yet) and the link stays; nothing is ever
// renamed over a link. Only a regular file or nothing is replaced: a folder is refused at once with "Is
// a directory", a device, pipe or socket with "Invalid argument", a name the system will not look up
// (a loop of links, a chain longer than it follows) with its text, and neither the link nor what it
// points to changes. An existing file's permissions are kept, and its group where the system allows
// it; a new file gets `modes.new_file`; `modes.always` is added to either. On failure the new file is
// removed, the old one is untouched, and the error is the system's description of what failed.
Status<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                          ReplaceModes modes = {});

// Writes `bytes` to the regular file at `path` (links followed, as by write_file_atomically) or to a new
// file there. Anything else is refused at once, as by open_regular_file: a folder with "Is a directory",
// a pipe, socket or device with "Invalid argument" (writing to a pipe could wait for its reader forever).
// An existing file is replaced by a new one renamed over it (so a failed write leaves it as it was) only
// where that changes nothing else about it: it has no other name, belongs to the user and may be written
// to, its folder takes a new file, and the new file can be given its owner, group and permissions.
// Otherwise it is written in place: truncated, then written. A new file is created (0666 less the
// umask), then written, and removed again if the write fails.
Status<std::string> write_regular_file(const std::filesystem::path& path, std::string_view bytes);

// Keeps the file at `path` under a further name "<path><suffix>N" as well, N the first of 1, 2, ... not
// yet taken, so nothing existing is ever replaced: a hard link where the file system allows one, else a
// copy with the file's permissions (never wider). The file's own name in it is shortened where the
// whole would be too long a name. Gives the new name. Only a regular file is kept; anything else at
// `path` (a link among them) is refused as write_regular_file refuses it.
Result<std::filesystem::path, std::string> keep_beside(const std::filesystem::path& path, std::string_view suffix);

// The system's description of an error number, for example "No such file or directory".
std::string describe_os_error(int error_number);

}  // namespace tessary::platform
