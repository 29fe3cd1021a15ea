#pragma once
// Points XDG_CONFIG_HOME and HOME at a fresh temporary folder for one test and puts them back after.

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "palette/temp_folder.h"

namespace tessary::testing {

class ConfigHome {
 public:
  ConfigHome() : xdg_(get("XDG_CONFIG_HOME")), home_(get("HOME")) {
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "xdg").c_str(), 1);
    ::setenv("HOME", (tmp_ / "home").c_str(), 1);
  }
  ~ConfigHome() {
    put("XDG_CONFIG_HOME", xdg_);
    put("HOME", home_);
  }

  const TempFolder& tmp() const { return tmp_; }
  // Where the settings file is expected with XDG_CONFIG_HOME as set above.
  std::filesystem::path settings_file() const { return tmp_ / "xdg" / "dotsmither" / "Dotsmither" / "config" / "settings.json"; }

 private:
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempFolder tmp_;
  std::optional<std::string> xdg_, home_;
};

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

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace tessary::testing
