// The application's fixed description of itself, assembled once at start-up on the context thread.

#include <stdexcept>

#include "lib/app.h"
#include "lib/generated.h"

namespace tessary::lib {

using namespace tessary::framework;

// Fixed settings of the single main window: a resizable 820 × 770 window that cannot shrink below
// 800 × 700 and loads index.html.
WindowConfig main_window_config() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.dragDropEnabled = true;
  w.center = true;
  w.width = 820.0;
  w.height = 770.0;
  w.minWidth = 800.0;
  w.minHeight = 700.0;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = std::string(PRODUCT_NAME);
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = false;
  w.visible = true;
  w.decorations = true;
  w.alwaysOnBottom = false;
  w.alwaysOnTop = false;
  w.visibleOnAllWorkspaces = false;
  w.contentProtected = false;
  w.skipTaskbar = false;
  w.titleBarStyle = "visible";
  w.hiddenTitle = false;
  w.acceptFirstMouse = false;
  w.shadow = true;
  w.incognito = false;
  w.zoomHotkeysEnabled = false;
  w.browserExtensionsEnabled = false;
  w.useHttpsScheme = false;
  w.javascriptDisabled = false;
  w.allowLinkPreview = true;
  w.disableInputAccessoryView = false;
  w.scrollBarStyle = "default";
  return w;
}

// Each GrantRow becomes one CommandGrant under its key, so a key listed twice gets two grants in
// table order. A throw here, including one from a malformed FS_SCOPE_JSON, reaches the context
// thread's trampoline and ends the process with exit code 101.
RuntimeAuthority granted_authority() {
  RuntimeAuthority authority;
  for (std::size_t i = 0; i < GRANTED_COMMANDS_SIZE; ++i) {
    const GrantRow& row = GRANTED_COMMANDS[i];
    std::string pattern = row.window_pattern;
    if (pattern.empty()) throw std::runtime_error("empty window pattern");
    authority.allowed[row.key].push_back(CommandGrant{row.local, {pattern}, {}, std::nullopt});
  }
  Json scopes = Json::parse(FS_SCOPE_JSON);
  // Each top-level key becomes one global scope; {"fs": {...}} gives the single entry "fs".
  for (auto it = scopes.begin(); it != scopes.end(); ++it) authority.global_scopes[it.key()] = it.value();
  authority.app_manifest_present = false;
  authority.catalogue_json = PERMISSION_CATALOGUE_JSON;
  return authority;
}

// Runs on the context thread. A VERSION that parse_semver rejects throws, which ends start-up the
// same way as a failed grant.
Context build_generated_context() {
  AppConfiguration config;
  config.productName = std::string(PRODUCT_NAME);
  config.version = std::string(VERSION);
  config.identifier = std::string(IDENTIFIER);
  config.windows.push_back(main_window_config());
  config.devUrl = DevServer{"localhost", 1420};
  config.frontendDist = "../dist";
  config.bundleIcons = {"icons/icon.ico"};
  config.security = SecurityConfig{};
  config.plugins = {};

  PackageDetails package;
  package.name = std::string(PRODUCT_NAME);
  std::optional<SemVer> version = parse_semver(VERSION);
  if (!version) throw std::runtime_error("the version text does not parse");
  package.version = *version;
  package.authors = "you";
  package.description = "Pixel Art Converter GUI";
  package.packageName = "tessary";

  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < SCRIPT_HASHES_SIZE; ++i) hashes.emplace_back(SCRIPT_HASHES[i]);
  Assets assets(std::span<const AssetEntry>(ASSET_TABLE, ASSET_TABLE_SIZE), std::move(hashes));

  Context context;
  context.config = std::move(config);
  context.package = std::move(package);
  // The icon is square: width and height are both DEFAULT_WINDOW_ICON_SIZE over the 8-bit RGBA
  // bytes.
  context.default_window_icon = Icon{DEFAULT_WINDOW_ICON, DEFAULT_WINDOW_ICON_SIZE, DEFAULT_WINDOW_ICON_SIZE};
  context.assets = std::move(assets);
  context.authority = granted_authority();
  return context;
}

}  // namespace tessary::lib
