#include "platform/folder_lock.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#endif

namespace tessary::platform {

#ifndef _WIN32

FolderLock::FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds longest_wait) {
  do {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    state_ = errno == ENOENT ? State::NoFolder : State::Unavailable;
    return;
  }
  // The lock is tried without blocking, again and again, until the time is up: a blocking flock could
  // not be given up. Our own holders keep it for a load and a save, a few milliseconds, so the pause
  // between tries stays short enough to find the moments it is free even while another process takes it
  // again and again.
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kPause{1};
  const Clock::time_point deadline = Clock::now() + longest_wait;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      state_ = State::Held;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      state_ = State::Busy;
      break;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kPause, deadline - now));
  }
  ::close(fd_);
  fd_ = -1;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

#else  // _WIN32

FolderLock::FolderLock(const std::filesystem::path&, std::chrono::milliseconds) {}
FolderLock::~FolderLock() = default;

#endif

}  // namespace tessary::platform
