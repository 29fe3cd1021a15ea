#pragma once
// File-system helpers of the commands: path composition and splitting, path queries, folder listing and
// whole-file reads and writes. Paths are byte strings in the system's encoding (UTF-8 on Linux) and
// are used exactly as given. Errors carry the operating system's description.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessary::platform::fs {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// True for a character that separates path components ("/"; on Windows also "\\").
inline constexpr bool is_path_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

enum class PathKind { File, Folder, Other };

struct PathInfo {
  PathKind kind = PathKind::Other;
  std::uint64_t size = 0;
  // Identity of the object (device and inode), used to recognise a folder seen before.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// True when the path text holds a NUL byte. The system would read such a text only up to that byte, so
// it would name another file: every operation below fails for it with "Invalid argument".
bool has_nul_byte(std::string_view path);

// Kind and size of the path, links followed.
Result<PathInfo, std::string> query_path_info(const std::string& path);

bool is_folder(const std::string& path);
bool is_file(const std::string& path);

// The names of a folder's entries, without "." and "..", sorted by their bytes.
Result<std::vector<std::string>, std::string> list_folder(const std::string& path);

// Appends a component: an absolute component replaces the path, an empty one gives the path itself,
// and no separator is doubled when the path already ends with one.
std::string join_path(const std::string& base, const std::string& component);

// The last component of the path (trailing separators and "." components ignored), or none for a path
// without one (empty, the root, or ending in "..").
std::optional<std::string> file_name(std::string_view path);
// The last component without its last extension: the part before its last "."; a name without a "."
// or whose only "." is its first character is taken whole.
std::optional<std::string> file_stem(std::string_view path);
// The text after the last "." of the last component; none when there is no such dot (see file_stem).
std::optional<std::string> file_extension(std::string_view path);

// The path's components, with repeated separators and "." components removed (a leading "." is kept)
// and the root as a component of its own.
std::vector<std::string> path_components(std::string_view path);
// `path` with the components of `prefix` removed from its front, joined with the separator; none when
// `prefix` is not a leading run of components of `path`.
std::optional<std::string> strip_path_prefix(std::string_view path, std::string_view prefix);

// Opens a regular file for reading, links followed, and gives its descriptor, which the caller closes.
// Anything else is refused without waiting: a folder with "Is a directory", a pipe, socket or device
// with "Invalid argument" (opening a pipe for reading could wait for a writer forever, and a device
// may never end), and a file larger than `max_bytes` with "File too large".
Result<int, std::string> open_regular_file(const std::string& path,
                                           std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// The whole content of a regular file (as open_regular_file accepts it). Reading stops with
// "File too large" as soon as more than `max_bytes` bytes arrive, even from a file that grows.
Result<std::vector<std::uint8_t>, std::string> read_whole_file(
    const std::string& path, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
// Writes all `size` bytes at `data` to the open descriptor `fd`, retrying short and interrupted writes;
// 0, or the error number of the write that failed. The descriptor stays open.
int write_fully(int fd, const void* data, std::size_t size);
// write_fully, then the descriptor closed whatever happened; 0, or the error number of what failed.
int write_fully_and_close(int fd, const void* data, std::size_t size);
// A new, empty file in `folder` named `prefix` followed by `letters` random letters and digits, open for
// writing, with the permissions `mode` less the umask. On failure the error number (EEXIST when 100
// names drawn in a row were all taken).
struct NewFile {
  int fd;
  std::string path;
};
Result<NewFile, int> create_randomly_named_file(const std::string& folder, std::string_view prefix, std::size_t letters,
                                                unsigned mode);
// Creates or truncates the file and writes all bytes.
Status<std::string> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);
// Creates a file that must not exist yet (a link under the name counts as existing and is not followed)
// with the permissions `mode` less the umask, and writes all bytes. False when something already exists
// under the name. A write that fails removes the file again, so nothing is left under the name.
Result<bool, std::string> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes,
                                         unsigned mode = 0666);
// Creates the folder with every missing parent; an existing folder is no error.
Status<std::string> ensure_folder(const std::string& path);
// ensure_folder for a folder that holds one user's own files: every folder it makes gets 0700 (less the
// umask), while folders that exist keep their modes. Something other than a folder in the way fails
// with "Not a directory".
Status<std::string> ensure_private_folder(const std::string& path);

}  // namespace tessary::platform::fs
