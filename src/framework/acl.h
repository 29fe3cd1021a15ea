#pragma once
// The permission check of "plugin:" commands: the grants of the window and their resolution.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_call.h"

namespace tessary::framework {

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

}  // namespace tessary::framework
