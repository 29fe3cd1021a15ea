/*
 * Finds the user's base configuration folder from the platform's conventions, then appends the
 * organisation, the application and a final "config" component. The qualifier argument is ignored.
 */
#include "platform/config_folder.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#endif

namespace tessary::platform {

namespace {

#ifndef _WIN32
std::optional<std::filesystem::path> config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An absolute XDG_CONFIG_HOME wins; a relative one is skipped, not resolved against the working
  // directory.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config";
  return std::nullopt;
}
#else
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> out;
  // raw is freed whether or not the call succeeded, as SHGetKnownFolderPath requires; the path is
  // built from it before the free.
  if (SUCCEEDED(hr) && raw) out = std::filesystem::path(raw);
  ::CoTaskMemFree(raw);
  return out;
}

std::optional<std::filesystem::path> config_home() {
  // Both folders must resolve, although only the roaming one is used.
  if (!known_folder(FOLDERID_LocalAppData)) return std::nullopt;
  return known_folder(FOLDERID_RoamingAppData);
}
#endif

}  // namespace

std::optional<std::filesystem::path> user_config_folder(std::string_view, std::string_view organisation,
                                                        std::string_view application) {
  auto base = config_home();
  if (!base) return std::nullopt;
  return *base / std::filesystem::path(std::string(organisation)) / std::filesystem::path(std::string(application)) /
         "config";
}

}  // namespace tessary::platform
