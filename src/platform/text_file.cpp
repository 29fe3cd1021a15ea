#include "platform/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <algorithm>
#include <fstream>
#include <windows.h>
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
  if (::lstat(requested.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
      std::filesystem::path path = real;
      std::free(real);
      return path;
    }
  }
  return requested;
}

Status<std::string> write_file_atomically(const std::filesystem::path& requested, std::string_view bytes,
                                          ReplaceModes modes) {
  // Follow a link so that the file it names is replaced, not the link.
  const std::filesystem::path path = followed_link(requested);

  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string leaf(".");
  leaf.append(path.filename().string()).append(".XXXXXX");
  std::string pattern = (folder / leaf).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  Fd f;
  f.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (f.fd < 0) return os_error(errno);
  const std::string temp(name.data());

  auto fail = [&](int e) -> Status<std::string> {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(temp.c_str());
    return os_error(e);
  };

  // Keep the permissions of the file being replaced, with the ones every such file must have; a new
  // file stays readable by its owner only.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::fchmod(f.fd, (old.st_mode & 07777) | modes.always);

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
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return Ok;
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

#endif

}  // namespace tessary::platform
