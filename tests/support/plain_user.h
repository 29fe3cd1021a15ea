#pragma once
// Runs checks in a child process that has no more rights than an ordinary user, so that the permissions
// of files and folders apply to it. Where the tests run as root, the child first hands a folder (and
// everything in it) to the user and group 65534 ("nobody") and then takes that user's ids; as any other
// user the child simply runs the checks.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace tessary::testing {

inline constexpr uid_t kPlainUser = 65534;

struct PlainUserRun {
  bool ran = false;     // false: the child could not give up root's rights, and the checks did not run
  std::string failure;  // "" when all is well, else what went wrong
};

namespace detail {

inline bool become_plain_user(const std::string& folder) {
  if (::geteuid() != 0) return true;
  std::error_code ec;
  if (::lchown(folder.c_str(), kPlainUser, kPlainUser) != 0) return false;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (::lchown(it->path().c_str(), kPlainUser, kPlainUser) != 0) return false;
  }
  if (ec) return false;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kPlainUser) != 0 || ::setuid(kPlainUser) != 0) return false;
  return ::geteuid() == kPlainUser;
}

}  // namespace detail

// Runs `checks` in a child process as described above; `checks` gives "" when all is well, else what
// went wrong.
inline PlainUserRun as_plain_user(const std::string& folder, const std::function<std::string()>& checks) {
  constexpr int kCannot = 77;
  int report[2];
  if (::pipe(report) != 0) return {true, "no pipe"};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return {true, "no child process"};
  if (child == 0) {
    ::close(report[0]);
    if (!detail::become_plain_user(folder)) ::_exit(kCannot);
    const std::string failure = checks();
    if (::write(report[1], failure.data(), failure.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    failure.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannot) return {false, ""};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {true, "the child process failed: " + failure};
  return {true, failure};
}

}  // namespace tessary::testing
