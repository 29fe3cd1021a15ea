#pragma once
// Runs checks in a child process that has no more rights than an ordinary user, so that the permissions
// of files and folders apply to it. Where the tests run as root, the child first hands a folder (and
// everything in it) to the user and group 65534 ("nobody") and then takes that user's ids; as any other
// user the child simply runs the checks.

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "support/child_checks.h"

namespace tessary::testing {

inline constexpr uid_t kPlainUser = 65534;
// The plain user's own group, a further group it is made a member of where a test asks for that, and a
// group it is no member of. The system needs no names for them.
inline constexpr gid_t kPlainGroup = 65534;
inline constexpr gid_t kTeamGroup = 65533;
inline constexpr gid_t kOtherGroup = 65532;

struct PlainUserRun {
  bool ran = false;     // false: the child could not give up root's rights, and the checks did not run
  std::string failure;  // "" when all is well, else what went wrong
};

namespace detail {

// `group_of` gives the group an entry is handed over with (kPlainGroup when it is not set);
// `supplementary` the further groups the user is a member of.
inline bool become_plain_user(const std::string& folder, const std::function<gid_t(const std::string&)>& group_of,
                              const std::vector<gid_t>& supplementary) {
  if (::geteuid() != 0) return true;
  auto hand_over = [&](const std::string& path) {
    return ::lchown(path.c_str(), kPlainUser, group_of ? group_of(path) : kPlainGroup) == 0;
  };
  std::error_code ec;
  if (!hand_over(folder)) return false;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!hand_over(it->path().string())) return false;
  }
  if (ec) return false;
  if (::setgroups(supplementary.size(), supplementary.data()) != 0 || ::setgid(kPlainGroup) != 0 ||
      ::setuid(kPlainUser) != 0)
    return false;
  return ::geteuid() == kPlainUser;
}

}  // namespace detail

// Runs `checks` in a child process as described above; `checks` gives "" when all is well, else what
// went wrong.
inline PlainUserRun as_plain_user(const std::string& folder, const std::function<std::string()>& checks) {
  const ChildRun run = run_checks_in_child([&] { return detail::become_plain_user(folder, nullptr, {}); }, checks);
  return {run.prepared, run.failure};
}

// As as_plain_user, but the user is also a member of kTeamGroup, and each entry of the folder is handed
// over with the group `group_of` gives for it. Only root can make such a user: as any other user the
// checks do not run.
inline PlainUserRun as_team_member(const std::string& folder, const std::function<gid_t(const std::string&)>& group_of,
                                   const std::function<std::string()>& checks) {
  if (::geteuid() != 0) return {};
  const ChildRun run =
      run_checks_in_child([&] { return detail::become_plain_user(folder, group_of, {kTeamGroup}); }, checks);
  return {run.prepared, run.failure};
}

// Takes the capabilities named (CAP_FOWNER, ...) from the process for good, so that it keeps root's ids
// but loses what they let it do. False where that cannot be done.
inline bool drop_capabilities(std::initializer_list<int> capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int c : capabilities) {
    const unsigned bit = 1u << (c % 32);
    data[c / 32].effective &= ~bit;
    data[c / 32].permitted &= ~bit;
    data[c / 32].inheritable &= ~bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace tessary::testing
