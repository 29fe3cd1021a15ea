#pragma once
// The web-view window framework as the program sees it: the record it is started from (`Context`), the
// application builder and the running application. The implementation is GTK 3 + WebKitGTK 4.1, but no
// GTK or WebKit type appears here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/command_call.h"
#include "platform/result.h"

namespace tessary::framework {

// ---------------------------------------------------------------------------------------------------
// Configuration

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

// ---------------------------------------------------------------------------------------------------
// Embedded assets

struct AssetEntry {
  std::string_view key;        // "/" + the file's path inside the front-end folder
  const unsigned char* data;   // brotli-compressed bytes
  std::size_t size;
};

// Brotli-decompresses `data` into a new buffer; empty optional when the data is not valid brotli.
std::optional<std::vector<std::uint8_t>> brotli_decompress(const unsigned char* data, std::size_t size);

// Read access to the embedded files. Every read decompresses anew; nothing is cached.
class Assets {
 public:
  Assets() = default;
  Assets(std::span<const AssetEntry> table, std::vector<std::string> global_script_hashes);

  void asset_setup() const {}
  std::optional<std::vector<std::uint8_t>> get_embedded_asset(std::string_view key) const;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> list_embedded_assets() const;
  std::vector<std::string> embedded_script_hashes(std::string_view key) const;
  bool contains(std::string_view key) const;

 private:
  std::span<const AssetEntry> table_;
  std::vector<std::string> script_hashes_;
};

// The key of the asset that answers a request for `request_path` (the path of a URI of the program's
// own origin, still percent-encoded). Empty only when the table has no "/index.html".
std::optional<std::string> resolve_asset_path(const Assets& assets, std::string_view request_path);

// The media type of an asset, from its key.
std::string asset_media_type(std::string_view key);

// ---------------------------------------------------------------------------------------------------
// Permissions

struct CommandGrant {
  bool local = true;                  // pages served by the program itself
  std::vector<std::string> windows;   // glob patterns for the window label
  std::vector<std::string> webviews;  // glob patterns for the web-view label
  std::optional<std::uint64_t> scope;
};

struct RuntimeAuthority {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  // Global scopes per extension: {"allow": [...], "deny": [...]}.
  std::map<std::string, Json> global_scopes;
  bool app_manifest_present = false;
  // The definitions the grants were resolved from, as JSON text.
  std::string_view catalogue_json;

  // The grants of `key` that apply to a call from the given window and web view, or an empty list.
  std::vector<const CommandGrant*> resolve(const std::string& key, std::string_view window_label,
                                           std::string_view webview_label, bool local_page) const;
  // Empty when the call may go on, otherwise the rejection text.
  std::optional<std::string> check(const std::string& key, std::string_view window_label,
                                   std::string_view webview_label, bool local_page) const;
};

// Glob match of a window label: "*" any run of characters, "?" one character, "[...]" a class.
bool glob_match(std::string_view pattern, std::string_view text);

// ---------------------------------------------------------------------------------------------------
// The context and the application

struct Icon {
  const std::uint8_t* rgba = nullptr;  // row-major, 8-bit RGBA, referred to in place
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Context {
  AppConfiguration config;
  PackageDetails package;
  Icon default_window_icon;
  Assets assets;
  RuntimeAuthority authority;
};

// The handle the setup hook receives.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual const AppConfiguration& config() const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
};

using SetupHook = std::function<Status<std::string>(AppHandle&)>;
using CommandHandler = std::function<bool(CommandCall)>;

struct Extension {
  std::string name;
};
Extension dialog_extension();
Extension shell_extension();
Extension fs_extension();

// Test-only switches of the automation build: the web view may be driven by WebDriver, and the native
// dialogs are answered from a list instead of being shown.
struct AutomationOptions {
  bool enabled = false;
  // Answers for the dialogs, used in order: each is the value the dialog command replies with, except
  // {"show": true}, which shows that dialog for real.
  std::vector<Json> dialog_answers;
};

class Application {
 public:
  struct Impl;
  explicit Application(std::unique_ptr<Impl> impl);
  Application(Application&&) noexcept;
  ~Application();
  // Runs the window event loop on the calling thread, which becomes the main thread; never returns.
  // The process exits with 0 when the last window has closed, with 101 after a fatal setup error.
  [[noreturn]] void run();

 private:
  std::unique_ptr<Impl> impl_;
};

class Builder {
 public:
  Builder();
  Builder& plugin(Extension extension);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  Builder& automation(AutomationOptions options);
  // Opens the display and prepares the loop, the asset protocol and the extensions. The error is a
  // description of what failed.
  Result<Application, std::string> build(Context context);

 private:
  std::vector<Extension> extensions_;
  SetupHook setup_;
  CommandHandler handler_;
  AutomationOptions automation_;
};

// The framework's fixed messages of the start-up failures.
inline constexpr std::string_view CONTEXT_FAILED_MESSAGE = "the generated Context failed during creation";
inline constexpr std::string_view RUN_FAILED_MESSAGE = "error while running the Tessary application";
inline constexpr std::string_view SETUP_FAILED_MESSAGE = "Failed to setup app";
inline constexpr std::string_view CONTEXT_THREAD_NAME = "tessary-context";

}  // namespace tessary::framework
