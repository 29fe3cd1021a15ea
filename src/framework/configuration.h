#pragma once
// What the program tells the framework about itself: the application's configuration with its one
// window, and the package details.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/command_call.h"

namespace tessary::framework {

// One window, in the record form the framework reads (57 keys, in the record's order). An empty
// optional means the key is unset and the framework's own behaviour applies.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<bool> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Tessary window";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<std::string> theme;  // "light" or "dark"; unset follows the system
  std::string titleBarStyle = "visible";
  std::optional<std::pair<double, double>> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<Json> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<std::string> backgroundColor;
  std::optional<std::string> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::string> dataStoreIdentifier;
  std::string scrollBarStyle = "default";
};

struct DevServer {
  std::string host;
  std::uint16_t port = 0;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> devCsp;
  bool dangerousDisableAssetCspModification = false;
};

struct AppConfiguration {
  std::string productName;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<DevServer> devUrl;
  std::string frontendDist;
  std::vector<std::string> bundleIcons;
  std::map<std::string, Json> plugins;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};
// "MAJOR.MINOR.PATCH" with decimal numbers and no leading zeros; nothing else.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string packageName;
};

}  // namespace tessary::framework
