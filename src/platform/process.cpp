#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/file_system.h"

extern char** environ;

namespace tessary::platform {

Result<int, std::string> start_process(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return Err(std::string(std::strerror(ENOENT)));
  // The program would see a text with a NUL byte only up to that byte: another name, another argument.
  if (fs::has_nul_byte(program)) return Err(std::string(std::strerror(EINVAL)));
  for (const auto& a : args) {
    if (fs::has_nul_byte(a)) return Err(std::string(std::strerror(EINVAL)));
  }
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  for (const auto& a : args) storage.push_back(a);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp reports a program that cannot be executed as its own error.
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Err(std::string(std::strerror(rc)));

  // Reap exactly this child when it ends; waiting on its own pid leaves every other child alone.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

}  // namespace tessary::platform
