#include "platform/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#include <algorithm>
#include <fstream>
#endif

#ifndef _WIN32
#include "platform/file_system.h"
#endif

namespace tessary::platform {

std::string describe_os_error(int error_number) { return std::system_category().message(error_number); }

#ifndef _WIN32

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Err<std::string> os_error(int e) { return Err(describe_os_error(e)); }

}  // namespace

Result<std::string, std::string> read_file_text(const std::filesystem::path& path, std::size_t max_bytes) {
  auto bytes = fs::read_whole_file(path.native(), max_bytes);
  if (!bytes.ok()) return Err(std::move(bytes).error());
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) return Err(std::string(INVALID_UTF8_DESCRIPTION));
  return text;
}

std::filesystem::path followed_link(const std::filesystem::path& requested) {
  struct stat lst {};
  if (::lstat(requested.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return requested;
  if (char* real = ::realpath(requested.c_str(), nullptr)) {
    std::filesystem::path path = real;
    std::free(real);
    return path;
  }
  // A link to nothing: the name its chain of links ends at, where the file it names would be made.
  std::filesystem::path path = requested;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return requested;  // a loop of links
}

namespace {

// Creates a new, empty file ".NAME.XXXXXX" beside `path` (X: random letters and digits) with the
// permissions `mode` less the umask. On failure the error number.
Result<fs::NewFile, int> create_file_beside(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string prefix(1, '.');
  prefix.append(path.filename().string()).push_back('.');
  return fs::create_randomly_named_file(folder.string(), prefix, 6, mode);
}

// The refusal of something that is not a regular file, as open_regular_file gives it.
int not_regular_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// What a write may replace at `path` (links followed): the regular file there, or none when nothing is
// there. Anything else is refused with its error number: a device, pipe, socket or folder, and a name
// that cannot be looked up (a loop of links, a folder that may not be searched).
Result<std::optional<struct stat>, int> file_to_replace(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return Err(errno);
  }
  if (!S_ISREG(st.st_mode)) return Err(not_regular_error(st.st_mode));
  return std::optional<struct stat>(st);
}

// Writes `bytes` into the new file `temp` (open as `fd`, which this closes), flushes it to disk and
// renames it over `path`, where `old` is the file replaced (null when there is none); on failure removes
// it again.
Status<std::string> replace_with_new_file(const std::filesystem::path& path, const struct stat* old, int fd,
                                          const std::string& temp, std::string_view bytes, ReplaceModes modes) {
  Fd f;
  f.fd = fd;
  auto fail = [&](int e) -> Status<std::string> {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(temp.c_str());
    return os_error(e);
  };

  // Keep the permissions of the file being replaced; either way add the ones every such file must have.
  struct stat fresh {};
  if (old != nullptr) {
    (void)::fchmod(f.fd, (old->st_mode & 07777) | modes.always);
  } else if (modes.always != 0 && ::fstat(f.fd, &fresh) == 0 && (fresh.st_mode & modes.always) != modes.always) {
    (void)::fchmod(f.fd, (fresh.st_mode & 07777) | modes.always);
  }

  if (int e = fs::write_fully(f.fd, bytes.data(), bytes.size())) return fail(e);
  if (::fsync(f.fd) != 0) return fail(errno);
  if (::close(f.fd) != 0) {
    f.fd = -1;
    int e = errno;
    ::unlink(temp.c_str());
    return os_error(e);
  }
  f.fd = -1;

  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return os_error(e);
  }

  // Make the rename itself durable; a failure here no longer affects what readers see.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return Ok;
}

// Writes `bytes` into the file at `path` itself: created when `is_new`, else truncated, then written. Only
// a regular file is ever written; anything else found under the name is refused without waiting. A new
// file that cannot be written whole is removed again.
Status<std::string> write_in_place(const std::filesystem::path& path, std::string_view bytes, bool is_new) {
  bool created = false;
  int fd = -1;
  if (is_new) {
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) return os_error(errno);
  }
  if (fd < 0) {
    // Non-blocking, so that a pipe put under the name meanwhile cannot make the open wait for a reader.
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return os_error(errno);
  }
  Fd f;
  f.fd = fd;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return os_error(not_regular_error(st.st_mode));
  if (int flags = ::fcntl(f.fd, F_GETFL); flags >= 0) (void)::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);

  auto fail = [&](int e) -> Status<std::string> {
    ::close(f.fd);
    f.fd = -1;
    if (created) ::unlink(path.c_str());
    return os_error(e);
  };
  if (::ftruncate(f.fd, 0) != 0) return fail(errno);
  if (int e = fs::write_fully(f.fd, bytes.data(), bytes.size())) return fail(e);
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) {
    int e = errno;
    if (created) ::unlink(path.c_str());
    return os_error(e);
  }
  return Ok;
}

}  // namespace

Status<std::string> write_file_atomically(const std::filesystem::path& requested, std::string_view bytes,
                                          ReplaceModes modes) {
  if (fs::has_nul_byte(requested.native())) return os_error(EINVAL);
  // Follow a link so that the file it names is replaced, not the link.
  const std::filesystem::path path = followed_link(requested);
  auto old = file_to_replace(path);
  if (!old) return os_error(old.error());
  auto created = create_file_beside(path, modes.new_file);
  if (!created) return os_error(created.error());
  return replace_with_new_file(path, *old ? &**old : nullptr, created->fd, created->path, bytes, modes);
}

Status<std::string> write_regular_file(const std::filesystem::path& requested, std::string_view bytes) {
  if (fs::has_nul_byte(requested.native())) return os_error(EINVAL);
  const std::filesystem::path path = followed_link(requested);
  auto old = file_to_replace(path);
  if (!old) return os_error(old.error());
  if (!*old) return write_in_place(path, bytes, true);
  const struct stat& st = **old;
  // A new file renamed over the old one would have another owner, or would leave the file's other names
  // with the old content: such a file is written in place, and so is one in a folder that takes no new
  // file.
  if (st.st_nlink == 1 && st.st_uid == ::geteuid()) {
    // Replaced only when it may be written to, as opening it for writing would require.
    if (::access(path.c_str(), W_OK) != 0) return os_error(errno);
    auto created = create_file_beside(path, 0666);
    if (created) return replace_with_new_file(path, &st, created->fd, created->path, bytes, {});
    const int e = created.error();
    if (e != EACCES && e != EPERM && e != EROFS) return os_error(e);
  }
  return write_in_place(path, bytes, false);
}

Result<std::filesystem::path, std::string> keep_beside(const std::filesystem::path& path, std::string_view suffix) {
  if (fs::has_nul_byte(path.native())) return os_error(EINVAL);
  // Only a regular file is kept: a second name for a device, pipe or socket would keep nothing of it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return os_error(not_regular_error(st.st_mode));
  constexpr int kMaxNames = 10000;
  std::optional<std::vector<std::uint8_t>> copy;  // read once, on the first name that needs a copy
  for (int n = 1; n <= kMaxNames; ++n) {
    std::filesystem::path name = path;
    name += std::string(suffix) + std::to_string(n);
    // A second name for the same file needs no read access and cannot replace anything.
    if (::link(path.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) continue;
    // A file system without hard links: copy the bytes into a new file instead.
    if (!copy) {
      auto bytes = fs::read_whole_file(path.native());
      if (!bytes.ok()) return Err(std::move(bytes).error());
      copy = std::move(bytes).value();
    }
    auto created = fs::write_new_file(name.native(), *copy);
    if (!created.ok()) return Err(std::move(created).error());
    if (*created) return name;
  }
  return os_error(EEXIST);
}

#else  // _WIN32

Result<std::string, std::string> read_file_text(const std::filesystem::path& path, std::size_t max_bytes) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Err(describe_os_error(ERROR_ACCESS_DENIED));
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err(describe_os_error(static_cast<int>(::GetLastError())));
  std::string text;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    if (text.size() + got > max_bytes) return Err(std::string("file too large"));
    text.append(buffer.data(), got);
  }
  if (in.bad()) return Err(describe_os_error(static_cast<int>(::GetLastError())));
  if (!is_valid_utf8(text)) return Err(std::string(INVALID_UTF8_DESCRIPTION));
  return text;
}

std::filesystem::path followed_link(const std::filesystem::path& path) { return path; }

namespace {

// 0 when `path` is a regular file or nothing at all; else the refusal. A device or a folder is never
// replaced or copied.
DWORD replaceable(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return 0;
  return std::filesystem::is_directory(st) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
}

}  // namespace

Status<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, ReplaceModes) {
  if (DWORD e = replaceable(path)) return Err(describe_os_error(static_cast<int>(e)));
  std::filesystem::path temp = path;
  temp += L".tmp";
  HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Err(describe_os_error(static_cast<int>(::GetLastError())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!::WriteFile(h, bytes.data() + done, chunk, &put, nullptr)) {
      DWORD e = ::GetLastError();
      ::CloseHandle(h);
      ::DeleteFileW(temp.c_str());
      return Err(describe_os_error(static_cast<int>(e)));
    }
    done += put;
  }
  ::FlushFileBuffers(h);
  ::CloseHandle(h);
  if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD e = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Err(describe_os_error(static_cast<int>(e)));
  }
  return Ok;
}

Status<std::string> write_regular_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes);
}

Result<std::filesystem::path, std::string> keep_beside(const std::filesystem::path& path, std::string_view suffix) {
  if (DWORD e = replaceable(path)) return Err(describe_os_error(static_cast<int>(e)));
  for (int n = 1; n <= 10000; ++n) {
    std::filesystem::path name = path;
    name += std::string(suffix) + std::to_string(n);
    if (::CopyFileW(path.c_str(), name.c_str(), TRUE)) return name;
    if (::GetLastError() != ERROR_FILE_EXISTS) return Err(describe_os_error(static_cast<int>(::GetLastError())));
  }
  return Err(describe_os_error(ERROR_FILE_EXISTS));
}

#endif

}  // namespace tessary::platform
