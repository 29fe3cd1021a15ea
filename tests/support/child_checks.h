#pragma once
// Runs checks in a forked child process, so that what they need of the process (a mount namespace, a
// file-size limit, another user's ids) never reaches the test's own process.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tessary::testing {

struct ChildRun {
  bool prepared = true;  // false: `prepare` failed in the child, and the checks did not run
  std::string failure;   // "" when all is well, else what went wrong
};

// Forks; the child runs `prepare`, then, if it succeeded, `checks`, and reports what `checks` gave
// ("" when all is well) through a pipe. A child that ends in any other way is reported as a failure.
inline ChildRun run_checks_in_child(const std::function<bool()>& prepare, const std::function<std::string()>& checks) {
  constexpr int kNotPrepared = 77;
  int report[2];
  if (::pipe(report) != 0) return {true, "no pipe"};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return {true, "no child process"};
  if (child == 0) {
    ::close(report[0]);
    if (!prepare()) ::_exit(kNotPrepared);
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
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPrepared) return {false, ""};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {true, "the child process failed: " + failure};
  return {true, failure};
}

}  // namespace tessary::testing
