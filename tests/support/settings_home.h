#pragma once
// Points XDG_CONFIG_HOME and HOME at a fresh temporary folder for one test and puts them back after,
// so the settings file the test reads and writes is its own.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace tessary::testing {

class SettingsHome {
 public:
  SettingsHome() : xdg_(get("XDG_CONFIG_HOME")), home_(get("HOME")) {
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "xdg").c_str(), 1);
    ::setenv("HOME", home().c_str(), 1);
  }
  ~SettingsHome() {
    put("XDG_CONFIG_HOME", xdg_);
    put("HOME", home_);
  }
  SettingsHome(const SettingsHome&) = delete;
  SettingsHome& operator=(const SettingsHome&) = delete;

  const TempFolder& tmp() const { return tmp_; }
  // HOME as set above; the folder itself is not made.
  std::filesystem::path home() const { return tmp_ / "home"; }
  // Where the settings file is expected with XDG_CONFIG_HOME as set above.
  std::filesystem::path settings_file() const {
    return std::filesystem::path(tmp_ / "xdg") / "dotsmither" / "Dotsmither" / "config" / "settings.json";
  }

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

}  // namespace tessary::testing
