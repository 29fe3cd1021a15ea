#include "platform/text_file.h"

#include <cerrno>
#include <climits>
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

namespace {

// The most links the system follows in one lookup (Linux's MAXSYMLINKS); a longer chain is refused with
// ELOOP, as a loop is.
constexpr int kMaxLinks = 40;

}  // namespace

std::filesystem::path followed_link(const std::filesystem::path& requested) {
  struct stat lst {};
  if (::lstat(requested.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return requested;
  if (char* real = ::realpath(requested.c_str(), nullptr)) {
    std::filesystem::path path = real;
    std::free(real);
    return path;
  }
  // A link to nothing: the name its chain of links ends at, where the file it names would be made. The
  // chain is followed as far as the system follows one, and no further.
  std::filesystem::path path = requested;
  for (int links = 0;; ++links) {
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
    if (links == kMaxLinks) return requested;  // a chain too long for the system, or a loop
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
}

namespace {

// The longest file name the folder takes (NAME_MAX where the system names none).
std::size_t name_limit(const std::filesystem::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t(NAME_MAX);
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// A name for a file beside `path`: `before`, the file's own name and `after`, plus `reserved` bytes that
// the caller appends. The file's name is shortened (at a character boundary) where the whole would not
// fit the folder's name limit, so that a file with a long name can still get its neighbour.
std::string name_beside(const std::filesystem::path& path, std::string_view before, std::string_view after,
                        std::size_t reserved = 0) {
  const std::string own = path.filename().string();
  const std::size_t fixed = before.size() + after.size() + reserved;
  const std::size_t limit = name_limit(folder_of(path));
  std::string name(before);
  name += utf8_prefix(own, limit > fixed ? limit - fixed : 0);
  name += after;
  return name;
}

// Creates a new, empty file ".NAME.XXXXXX" beside `path` (X: random letters and digits, NAME shortened
// where the whole would be too long a name) with the permissions `mode` less the umask. On failure the
// error number.
Result<fs::NewFile, int> create_file_beside(const std::filesystem::path& path, unsigned mode) {
  constexpr std::size_t kLetters = 6;
  return fs::create_randomly_named_file(folder_of(path).string(), name_beside(path, ".", ".", kLetters), kLetters,
                                        mode);
}

// The refusal of something that is not a regular file, as open_regular_file gives it.
int not_regular_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// Where a write of `requested` goes, and what it replaces there.
struct WriteTarget {
  std::filesystem::path path;      // the name at the end of the links, as the system follows them
  std::optional<struct stat> old;  // the regular file there; none when nothing is there
};

// The write target of `requested`. Refused with its error number: a name the system will not look up (a
// chain of links too long for it, a loop, a folder that may not be searched), a device, pipe, socket or
// folder there, and a link where the file would be (nothing is ever renamed over a link).
Result<WriteTarget, int> write_target(const std::filesystem::path& requested) {
  struct stat st {};
  // The system's own verdict on the name comes first: what it refuses is refused, whatever the chain.
  if (::stat(requested.c_str(), &st) != 0 && errno != ENOENT) return Err(errno);
  WriteTarget target{followed_link(requested), std::nullopt};
  if (::lstat(target.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return target;
    return Err(errno);
  }
  if (S_ISLNK(st.st_mode)) return Err(ELOOP);
  if (!S_ISREG(st.st_mode)) return Err(not_regular_error(st.st_mode));
  target.old = st;
  return target;
}

// Gives the new file open as `fd` what the replaced file `old` has: its permissions (with `always`
// added) and its group, and with `owner` also its owner, as far as the system lets this user. True when
// the new file then has exactly these.
bool take_over_identity(int fd, const struct stat& old, unsigned always, bool owner) {
  const uid_t uid = owner ? old.st_uid : static_cast<uid_t>(-1);
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  // Before the permissions: a change of group or owner clears the set-user-ID and set-group-ID bits.
  if (now.st_gid != old.st_gid || (owner && now.st_uid != old.st_uid)) (void)::fchown(fd, uid, old.st_gid);
  const mode_t mode = (old.st_mode & 07777) | always;
  (void)::fchmod(fd, mode);
  if (::fstat(fd, &now) != 0) return false;
  return now.st_gid == old.st_gid && (!owner || now.st_uid == old.st_uid) && (now.st_mode & 07777) == mode;
}

// Writes `bytes` into the new file `temp` (open as `fd`, which this closes), flushes it to disk and
// renames it over `path`; on failure removes it again. A new file (`fresh`) gets `modes.always` added to
// its permissions; one that replaces a file has been given that file's already.
Status<std::string> replace_with_new_file(const std::filesystem::path& path, bool fresh, int fd,
                                          const std::string& temp, std::string_view bytes, ReplaceModes modes) {
  Fd f;
  f.fd = fd;
  auto fail = [&](int e) -> Status<std::string> {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(temp.c_str());
    return os_error(e);
  };

  struct stat st {};
  if (fresh && modes.always != 0 && ::fstat(f.fd, &st) == 0 && (st.st_mode & modes.always) != modes.always)
    (void)::fchmod(f.fd, (st.st_mode & 07777) | modes.always);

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
  Fd dir;
  dir.fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  auto target = write_target(requested);
  if (!target) return os_error(target.error());
  auto created = create_file_beside(target->path, modes.new_file);
  if (!created) return os_error(created.error());
  // The group is kept where the system allows it; where it does not, the file is replaced all the same.
  if (target->old) (void)take_over_identity(created->fd, *target->old, modes.always, false);
  return replace_with_new_file(target->path, !target->old, created->fd, created->path, bytes, modes);
}

Status<std::string> write_regular_file(const std::filesystem::path& requested, std::string_view bytes) {
  if (fs::has_nul_byte(requested.native())) return os_error(EINVAL);
  auto target = write_target(requested);
  if (!target) return os_error(target.error());
  const std::filesystem::path& path = target->path;
  if (!target->old) return write_in_place(path, bytes, true);
  const struct stat& st = *target->old;
  // A new file renamed over the old one would leave the file's other names with the old content, and
  // one that cannot be given the old file's owner, group and permissions would change them: such a file
  // is written in place, and so is one in a folder that takes no new file.
  if (st.st_nlink == 1 && st.st_uid == ::geteuid()) {
    // Replaced only when it may be written to, as opening it for writing would require.
    if (::access(path.c_str(), W_OK) != 0) return os_error(errno);
    auto created = create_file_beside(path, 0666);
    if (created) {
      if (take_over_identity(created->fd, st, 0, true))
        return replace_with_new_file(path, false, created->fd, created->path, bytes, {});
      ::close(created->fd);
      ::unlink(created->path.c_str());
    } else if (const int e = created.error(); e != EACCES && e != EPERM && e != EROFS) {
      return os_error(e);
    }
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
    const std::filesystem::path name =
        path.parent_path() / name_beside(path, "", std::string(suffix) + std::to_string(n));
    // A second name for the same file needs no read access and cannot replace anything.
    if (::link(path.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) continue;
    // A file system without hard links, or a file of another owner: copy the bytes into a new file
    // instead, which nobody may read who could not read the file itself.
    if (!copy) {
      auto bytes = fs::read_whole_file(path.native());
      if (!bytes.ok()) return Err(std::move(bytes).error());
      copy = std::move(bytes).value();
    }
    auto created = fs::write_new_file(name.native(), *copy, st.st_mode & 0777);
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
