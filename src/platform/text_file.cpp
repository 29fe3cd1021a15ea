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
#include "platform/random.h"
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
  if (::lstat(requested.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
      std::filesystem::path path = real;
      std::free(real);
      return path;
    }
  }
  return requested;
}

namespace {

// Creates a new, empty file ".NAME.XXXXXX" beside `path` (X: random letters and digits) with the
// permissions `mode` less the umask.
Result<std::pair<int, std::string>, std::string> create_file_beside(const std::filesystem::path& path, unsigned mode) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint8_t random[6];
    fill_random_bytes(random);
    std::string leaf(1, '.');
    leaf.append(path.filename().string()).push_back('.');
    for (std::uint8_t r : random) leaf += kLetters[r % (sizeof kLetters - 1)];
    const std::string name = (folder / leaf).string();
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return std::pair<int, std::string>(fd, name);
    if (errno != EEXIST) return os_error(errno);
  }
  return os_error(EEXIST);
}

}  // namespace

Status<std::string> write_file_atomically(const std::filesystem::path& requested, std::string_view bytes,
                                          ReplaceModes modes) {
  if (fs::has_nul_byte(requested.native())) return os_error(EINVAL);
  // Follow a link so that the file it names is replaced, not the link.
  const std::filesystem::path path = followed_link(requested);

  auto created = create_file_beside(path, modes.new_file);
  if (!created) return Err(std::move(created).error());
  Fd f;
  f.fd = created->first;
  const std::string temp = created->second;

  auto fail = [&](int e) -> Status<std::string> {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(temp.c_str());
    return os_error(e);
  };

  // Keep the permissions of the file being replaced; either way add the ones every such file must have.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(f.fd, (old.st_mode & 07777) | modes.always);
  } else if (modes.always != 0 && ::fstat(f.fd, &old) == 0 && (old.st_mode & modes.always) != modes.always) {
    (void)::fchmod(f.fd, (old.st_mode & 07777) | modes.always);
  }

  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(put);
  }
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

Status<std::string> write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
  if (fs::has_nul_byte(path.native())) return os_error(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return fs::write_whole_file(path.native(),
                                  std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    if (S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) != 0) return os_error(errno);
  }
  return write_file_atomically(path, bytes, {.new_file = 0666});
}

Result<std::filesystem::path, std::string> keep_beside(const std::filesystem::path& path, std::string_view suffix) {
  if (fs::has_nul_byte(path.native())) return os_error(EINVAL);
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

Status<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, ReplaceModes) {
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

Status<std::string> write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes);
}

Result<std::filesystem::path, std::string> keep_beside(const std::filesystem::path& path, std::string_view suffix) {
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
