/*
 * POSIX forms of the path and file helpers. Each call that takes a path rejects an embedded NUL
 * before it reaches the system, and error numbers become text through describe_os_error. Reads go
 * through open_regular_file, which refuses non-regular and oversized files before read_whole_file
 * loops over the descriptor. Writes share write_fully and write_fully_and_close, and folder
 * creation walks the path prefix by prefix.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/random.h"
#include "platform/text_file.h"

namespace tessary::platform::fs {
namespace {

std::string errno_text(int err) { return describe_os_error(err); }

}  // namespace

bool has_nul_byte(std::string_view path) { return path.find('\0') != std::string_view::npos; }

Result<PathInfo, std::string> query_path_info(const std::string& path) {
  if (path.empty()) return Err(errno_text(ENOENT));
  if (has_nul_byte(path)) return Err(errno_text(EINVAL));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(errno_text(errno));
  PathInfo info;
  // stat follows links, so a link to a folder reports Folder; anything neither regular nor a
  // folder stays Other, with its size and identity still filled.
  if (S_ISREG(st.st_mode)) {
    info.kind = PathKind::File;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = PathKind::Folder;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

bool is_folder(const std::string& path) {
  auto info = query_path_info(path);
  return info.ok() && info->kind == PathKind::Folder;
}

bool is_file(const std::string& path) {
  auto info = query_path_info(path);
  return info.ok() && info->kind == PathKind::File;
}

Result<std::vector<std::string>, std::string> list_folder(const std::string& path) {
  if (path.empty()) return Err(errno_text(ENOENT));
  if (has_nul_byte(path)) return Err(errno_text(EINVAL));
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return Err(errno_text(errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;  // end of the listing, or an entry that could not be read: the rest is dropped
    const char* n = entry->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    names.emplace_back(n);
  }
  ::closedir(dir);
  // The system's own order is its hash order on most Linux file systems: sorted, a folder's images come,
  // and are converted, in the order of their names.
  std::sort(names.begin(), names.end());  // char_traits<char> compares as unsigned bytes
  return names;
}

std::string join_path(const std::string& base, const std::string& component) {
  // For example, ("a/", "b") gives "a/b", ("a", "/b") gives "/b", and an empty base gives the
  // component unchanged.
  if (component.empty()) return base;
  if (is_path_separator(component.front()) || base.empty()) return component;
  if (is_path_separator(base.back())) return base + component;
  return base + kSeparator + component;
}

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // The root becomes a "/" component of its own, and a run of leading separators collapses into
  // it.
  if (!path.empty() && is_path_separator(path.front())) {
    out.emplace_back("/");
    while (i < path.size() && is_path_separator(path[i])) ++i;
  }
  bool first = true;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !is_path_separator(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    // A "." is kept only as the very first component of a relative path: "./a/./b" gives [".",
    // "a", "b"], while "/./a" gives ["/", "a"].
    if (!part.empty() && !(part == "." && !(first && out.empty()))) out.emplace_back(part);
    first = false;
    i = j;
    while (i < path.size() && is_path_separator(path[i])) ++i;
  }
  return out;
}

std::optional<std::string> strip_path_prefix(std::string_view path, std::string_view prefix) {
  auto p = path_components(path);
  auto q = path_components(prefix);
  // Matching is by whole components, so the prefix "/a/b" strips "/a/b/c" to "c" but does not
  // match "/a/bc"; an equal path gives an empty string, not none.
  if (q.size() > p.size()) return std::nullopt;
  for (std::size_t k = 0; k < q.size(); ++k) {
    if (p[k] != q[k]) return std::nullopt;
  }
  std::string rest;
  for (std::size_t k = q.size(); k < p.size(); ++k) {
    if (!rest.empty()) rest += kSeparator;
    rest += p[k];
  }
  return rest;
}

std::optional<std::string> file_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  const std::string& last = parts.back();
  // ".." and a lone root have no name; "." can be last only when it is the leading component, as
  // in the path "." itself.
  if (last == "/" || last == ".." || last == ".") return std::nullopt;
  return last;
}

std::optional<std::string> file_stem(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  // dot == 0 keeps a hidden name whole: ".bashrc" stays the stem, and "a.tar.gz" gives "a.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string> file_extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  // As in file_stem: "a.tar.gz" gives "gz", ".bashrc" gives none, and "a." gives an empty
  // extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

namespace {
// The refusal of a path that is not a regular file.
int not_regular_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }
}  // namespace

Result<int, std::string> open_regular_file(const std::string& path, std::uint64_t max_bytes) {
  if (path.empty()) return Err(errno_text(ENOENT));
  if (has_nul_byte(path)) return Err(errno_text(EINVAL));
  // Looked at before opening, so that no pipe or device is ever opened; looked at again on the open
  // file, in case something else was put under the name in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return Err(errno_text(not_regular_error(st.st_mode)));
  int fd;
  do {
    // O_NONBLOCK keeps open from waiting on a FIFO put under the name after the stat; O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err(errno_text(errno));
  int err = 0;
  // fstat checks the object actually opened; the size limit is applied only here.
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = not_regular_error(st.st_mode);
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    err = EFBIG;
  }
  if (err != 0) {
    ::close(fd);
    return Err(errno_text(err));
  }
  // Blocking mode is restored for the reads that follow; if F_GETFL fails, the descriptor stays
  // non-blocking.
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::vector<std::uint8_t>, std::string> read_whole_file(const std::string& path, std::uint64_t max_bytes) {
  auto opened = open_regular_file(path, max_bytes);
  if (!opened.ok()) return Err(std::move(opened).error());
  const int fd = *opened;
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // The reservation is only a hint from the size at open; the loop reads to the real end whether
  // the file has grown or shrunk.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Err(errno_text(err));
    }
    if (n == 0) break;
    // Written as max_bytes - size because size never exceeds max_bytes here, so nothing wraps. For
    // example, with a cap of 100 and 90 bytes held, a 20-byte read fails with EFBIG.
    if (static_cast<std::uint64_t>(n) > max_bytes - bytes.size()) {
      ::close(fd);
      return Err(errno_text(EFBIG));
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

int write_fully(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    // write may accept fewer bytes than asked, so the loop advances by what it returned; EINTR
    // retries without advancing.
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_fully_and_close(int fd, const void* data, std::size_t size) {
  if (int err = write_fully(fd, data, size)) {
    ::close(fd);
    return err;
  }
  // A close error is reported even after a full write, since a delayed write error can surface at
  // close.
  return ::close(fd) == 0 ? 0 : errno;
}

Result<NewFile, int> create_randomly_named_file(const std::string& folder, std::string_view prefix, std::size_t letters,
                                                unsigned mode) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::uint8_t> random(letters);
  // Each attempt draws fresh random bytes, and each byte picks one of the 62 letters and digits by
  // remainder. O_EXCL makes a taken name fail with EEXIST; only that error is retried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fill_random_bytes(random);
    std::string leaf(prefix);
    for (std::uint8_t r : random) leaf += kLetters[r % (sizeof kLetters - 1)];
    NewFile file{-1, join_path(folder, leaf)};
    do {
      file.fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd >= 0) return file;
    if (errno != EEXIST) return Err(errno);
  }
  return Err(EEXIST);
}

namespace {
Status<std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  if (int err = write_fully_and_close(fd, bytes.data(), bytes.size())) return Err(errno_text(err));
  return Ok;
}
}  // namespace

Status<std::string> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (has_nul_byte(path)) return Err(errno_text(EINVAL));
  int fd;
  do {
    // Non-blocking open, so that a pipe without a reader fails at once instead of waiting forever;
    // the writes themselves block as usual.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err(errno_text(errno));
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return write_all(fd, bytes);
}

Result<bool, std::string> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode) {
  if (has_nul_byte(path)) return Err(errno_text(EINVAL));
  // O_CREAT with O_EXCL fails on anything under the name, a dangling link included, so an existing
  // file is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return Err(errno_text(errno));
  }
  auto written = write_all(fd, bytes);
  if (!written.ok()) {
    // The file was made here, so it is ours to remove: a part-written file must not stay under the
    // name, where it would look like a result and take the name from the next one.
    ::unlink(path.c_str());
    return Err(std::move(written).error());
  }
  return true;
}

namespace {

// Creates each missing folder of `path` from the top down with `mode`; an existing folder is fine at
// every level, anything else there fails with `not_a_folder`.
Status<std::string> make_folders(const std::string& path, mode_t mode, int not_a_folder) {
  if (path.empty()) return Err(errno_text(ENOENT));
  if (has_nul_byte(path)) return Err(errno_text(EINVAL));
  std::size_t pos = 0;
  // Each prefix ending just before a '/' is made in turn, then the whole path: "/x/y" tries "/x",
  // then "/x/y". Empty prefixes and those ending in a separator, which come from a leading,
  // doubled or trailing '/', are skipped.
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string prefix = path.substr(0, next);
    pos = next + 1;
    if (prefix.empty() || is_path_separator(prefix.back())) continue;
    if (::mkdir(prefix.c_str(), mode) != 0) {
      int err = errno;
      if (err == EEXIST) {
        // is_folder follows links, so an existing folder, or a link to one, passes at this level.
        if (is_folder(prefix)) continue;
        return Err(errno_text(not_a_folder));
      }
      return Err(errno_text(err));
    }
  }
  return Ok;
}

}  // namespace

// Something other than a folder in the way reports EEXIST here, where ensure_private_folder
// reports ENOTDIR; folders are made 0777 less the umask.
Status<std::string> ensure_folder(const std::string& path) { return make_folders(path, 0777, EEXIST); }

Status<std::string> ensure_private_folder(const std::string& path) { return make_folders(path, 0700, ENOTDIR); }

}  // namespace tessary::platform::fs
