#include "platform/folder_lock.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tessary::platform {

#ifndef _WIN32

FolderLock::FolderLock(const std::filesystem::path& folder) {
  do {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    state_ = errno == ENOENT ? State::NoFolder : State::Unavailable;
    return;
  }
  int locked;
  do {
    locked = ::flock(fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  state_ = locked == 0 ? State::Held : State::Unavailable;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

#else  // _WIN32

FolderLock::FolderLock(const std::filesystem::path&) {}
FolderLock::~FolderLock() = default;

#endif

}  // namespace tessary::platform
