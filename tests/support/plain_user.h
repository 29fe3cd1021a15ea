#pragma once
// Runs checks in a child process that has no more rights than an ordinary user, so that the permissions
// of files and folders apply to it. Where the tests run as root, the child first hands a folder (and
// everything in it) to the user and group 65534 ("nobody") and then takes that user's ids; as any other
// user the child simply runs the checks.

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "support/child_checks.h"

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
  const ChildRun run = run_checks_in_child([&] { return detail::become_plain_user(folder); }, checks);
  return {run.prepared, run.failure};
}

}  // namespace tessary::testing
