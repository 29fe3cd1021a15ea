#pragma once
// Whole-file text reading and the replace-by-rename save used for files that must never be seen
// half-written.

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
Result<std::string, std::string> read_file_text(
    const std::filesystem::path& path, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The file that a link at `path` leads to, or `path` itself when it is no link or a broken one.
std::filesystem::path followed_link(const std::filesystem::path& path);

// Permissions of the file that write_file_atomically leaves at the path.
struct ReplaceModes {
  unsigned always = 0;  // added to the permissions kept from the file being replaced
};

// Replaces the file at `path` with `bytes` so that no reader ever sees a torn file: the bytes go to a
// new file in the same folder, are flushed to disk, and that file is renamed over `path`. A link at
// `path` is followed, so the file it points to is replaced and the link stays. An existing file's
// permissions are kept, with `modes.always` added; a new file is readable by its owner only. On
// failure the new file is removed, the old one is untouched, and the error is the system's description
// of what failed.
Status<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                          ReplaceModes modes = {});

// The system's description of an error number, for example "No such file or directory".
std::string describe_os_error(int error_number);

}  // namespace tessary::platform
