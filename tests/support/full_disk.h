#pragma once
// Runs checks against a file system that fills up: in a child process, a tmpfs of a few pages is
// mounted over a folder (in a user and mount namespace of the child's own, so nothing outside sees it).
// Where the machine allows no such mount, the child instead limits the size of every file it writes,
// which makes writes fail part-way just as a full disk does. FileSizeLimit sets such a limit in the
// test's own process, for as long as it lives.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "support/child_checks.h"

namespace tessary::testing {

namespace detail {

inline bool write_proc_file(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of the child's own, entered as root of a new user namespace when need be.
inline bool own_mount_namespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return write_proc_file("/proc/self/setgroups", "deny") &&
         write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

inline bool mount_small_tmpfs(const std::string& folder, std::size_t bytes) {
  if (!own_mount_namespace()) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tessary-full", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

}  // namespace detail

// Runs `checks` in a child process where `folder` holds at most about `bytes` bytes. `checks` gives ""
// when all is well, else what went wrong; so does this function, for the child as a whole.
inline std::string on_full_disk(const std::string& folder, std::size_t bytes,
                                const std::function<std::string()>& checks) {
  auto prepare = [&] {
    if (!detail::mount_small_tmpfs(folder, bytes)) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    return true;
  };
  return run_checks_in_child(prepare, checks).failure;
}

// While alive, a write that would make a file larger than `bytes` fails as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace tessary::testing
