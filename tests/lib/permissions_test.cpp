/*
 * Checks the generated permission tables and the runtime authority built from them.
 * GRANTED_COMMANDS must resolve to exactly the commands listed in expected_keys, all local and all
 * for window "main". The file-system scope must allow every path, and the permission catalogue
 * must hold fixed numbers of plugins, permissions, sets and scope entries. RuntimeAuthority::check
 * must return nothing for allowed calls and an error string for refused ones.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/generated.h"

namespace tessary::lib {
namespace {

// Prefixes each command with its plugin, as in "plugin:dialog|" + "open".
std::vector<std::string> with_prefix(const std::string& prefix, const std::vector<std::string>& commands) {
  std::vector<std::string> keys;
  for (const auto& c : commands) keys.push_back(prefix + c);
  return keys;
}

// The commands the window "main" may call, by group.
std::set<std::string> expected_keys() {
  // The group sizes are 7, 5, 4, 11, 5, 22, 8, 1, 1, 11, 4 and 26, which sum to the 105 keys
  // checked below.
  std::vector<std::vector<std::string>> groups = {
      with_prefix("plugin:app|", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                                  "framework_version", "version"}),
      with_prefix("plugin:dialog|", {"ask", "confirm", "message", "open", "save"}),
      with_prefix("plugin:event|", {"emit", "emit_to", "listen", "unlisten"}),
      with_prefix("plugin:fs|",
                  {"exists", "mkdir", "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                   "read_text_file_lines_next", "scope-app-index", "scope-app-recursive", "write"}),
      with_prefix("plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}),
      with_prefix("plugin:menu|", {"append",
                                   "create_default",
                                   "get",
                                   "insert",
                                   "is_checked",
                                   "is_enabled",
                                   "items",
                                   "new",
                                   "popup",
                                   "prepend",
                                   "remove",
                                   "remove_at",
                                   "set_accelerator",
                                   "set_as_app_menu",
                                   "set_as_help_menu_for_nsapp",
                                   "set_as_window_menu",
                                   "set_as_windows_menu_for_nsapp",
                                   "set_checked",
                                   "set_enabled",
                                   "set_icon",
                                   "set_text",
                                   "text"}),
      with_prefix("plugin:path|", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                                   "resolve_directory"}),
      with_prefix("plugin:resources|", {"close"}),
      with_prefix("plugin:shell|", {"open"}),
      with_prefix("plugin:tray|",
                  {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                   "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
      with_prefix("plugin:webview|",
                  {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}),
      with_prefix("plugin:window|", {"available_monitors",
                                     "current_monitor",
                                     "cursor_position",
                                     "get_all_windows",
                                     "inner_position",
                                     "inner_size",
                                     "internal_toggle_maximize",
                                     "is_always_on_top",
                                     "is_closable",
                                     "is_decorated",
                                     "is_enabled",
                                     "is_focused",
                                     "is_fullscreen",
                                     "is_maximizable",
                                     "is_maximized",
                                     "is_minimizable",
                                     "is_minimized",
                                     "is_resizable",
                                     "is_visible",
                                     "monitor_from_point",
                                     "outer_position",
                                     "outer_size",
                                     "primary_monitor",
                                     "scale_factor",
                                     "theme",
                                     "title"}),
  };
  std::set<std::string> keys;
  for (const auto& g : groups) keys.insert(g.begin(), g.end());
  return keys;
}

TEST(PermissionsTest, ResolutionGivesExactlyTheGrantedCommands) {
  std::map<std::string, int> grants;
  std::vector<std::string> order;
  for (std::size_t i = 0; i < GRANTED_COMMANDS_SIZE; ++i) {
    const GrantRow& row = GRANTED_COMMANDS[i];
    EXPECT_TRUE(row.local) << row.key;
    EXPECT_STREQ(row.window_pattern, "main") << row.key;
    // A key's count starts at 0, so the post-increment adds it to order only on its first
    // appearance.
    if (grants[row.key]++ == 0) order.push_back(row.key);
  }
  std::set<std::string> keys;
  for (const auto& [k, n] : grants) keys.insert(k);
  EXPECT_EQ(keys, expected_keys());
  EXPECT_EQ(keys.size(), 105u);
  // The 107 rows are the 105 keys plus one repeat each for plugin:dialog|open and
  // plugin:shell|open, the two keys counted twice below.
  EXPECT_EQ(GRANTED_COMMANDS_SIZE, 107u);
  // Only first appearances are compared, so a repeated row need not sit next to its first.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));  // keys in byte order
  for (const auto& [k, n] : grants) EXPECT_EQ(n, k == "plugin:dialog|open" || k == "plugin:shell|open" ? 2 : 1) << k;
}

TEST(PermissionsTest, FileSystemScopeAllowsEveryPath) {
  auto scopes = framework::Json::parse(FS_SCOPE_JSON);
  // The comparison is of parsed values, so the spacing and layout of FS_SCOPE_JSON do not matter.
  EXPECT_EQ(scopes, framework::Json::parse(R"({"fs": {"allow": [{"path": "**"}], "deny": []}})"));
  framework::RuntimeAuthority authority = granted_authority();
  EXPECT_FALSE(authority.app_manifest_present);
  EXPECT_EQ(authority.global_scopes.size(), 1u);
}

TEST(PermissionsTest, CatalogueHoldsEveryDefinition) {
  auto catalogue = framework::Json::parse(PERMISSION_CATALOGUE_JSON);
  std::size_t permissions = 0, sets = 0, scope_entries = 0;
  std::vector<std::string> names;
  // Permissions and sets are summed over all plugins. Scope entries count only the allow lists of
  // permissions that carry a scope.
  for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
    names.push_back(it.key());
    permissions += it.value()["permissions"].size();
    sets += it.value()["sets"].size();
    for (const auto& p : it.value()["permissions"])
      if (p.contains("scope")) scope_entries += p["scope"]["allow"].size();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                             "core:resources", "core:tray", "core:webview", "core:window", "dialog",
                                             "fs", "log", "shell"}));
  EXPECT_EQ(permissions, 476u);
  EXPECT_EQ(sets, 151u);
  EXPECT_EQ(scope_entries, 145u);
}

TEST(PermissionsTest, TheMainWindowsCallsAreAcceptedOrRejected) {
  framework::RuntimeAuthority authority = granted_authority();
  for (const char* key : {"plugin:dialog|open", "plugin:dialog|save", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:fs|read_file", "convert_images", "load_settings"})
    EXPECT_FALSE(authority.check(key, "main", "main", true).has_value()) << key;
  // Defined in the catalogue, but not granted.
  for (const char* key : {"plugin:shell|execute", "plugin:fs|remove", "plugin:log|log", "plugin:window|close"})
    EXPECT_EQ(authority.check(key, "main", "main", true), std::string("Command ") + key + " not allowed by ACL");
  // Another window, or a page from an outside address, gets nothing.
  EXPECT_TRUE(authority.check("plugin:dialog|open", "other", "other", true).has_value());
  // With false as the last argument the call is refused even from "main", because every granted
  // row has local set.
  EXPECT_TRUE(authority.check("plugin:dialog|open", "main", "main", false).has_value());
}

}  // namespace
}  // namespace tessary::lib
