#pragma once
// Data compiled into the program at build time by tessary_gen: the embedded front end, the window icon
// and the resolved permissions of the window.

#include <cstddef>
#include <cstdint>

#include "framework/framework.h"

namespace tessary::lib {

// The front end's files, brotli-compressed, "/index.html" first.
extern const framework::AssetEntry ASSET_TABLE[];
extern const std::size_t ASSET_TABLE_SIZE;
// One entry per script file of the front end: "'sha256-" + Base64(SHA-256(plain bytes)) + "'".
extern const char* const SCRIPT_HASHES[];
extern const std::size_t SCRIPT_HASHES_SIZE;

// 256 x 256 pixels, 8-bit RGBA, row-major: the 256-pixel image of the application icon.
inline constexpr std::uint32_t DEFAULT_WINDOW_ICON_SIZE = 256;
extern const std::uint8_t DEFAULT_WINDOW_ICON[];

// One grant of one framework command; a command granted twice has two rows. Sorted by key.
struct GrantRow {
  const char* key;
  bool local;
  const char* window_pattern;
};
extern const GrantRow GRANTED_COMMANDS[];
extern const std::size_t GRANTED_COMMANDS_SIZE;
// The global scopes, as JSON text: {"fs": {"allow": [...], "deny": [...]}}.
extern const char FS_SCOPE_JSON[];
// Every permission definition the grants were resolved from, as compact JSON text.
extern const char PERMISSION_CATALOGUE_JSON[];

}  // namespace tessary::lib
