#pragma once
// The palette records that cross the page boundary and land in the settings file, the id rule for
// user palettes, and their JSON forms.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tessary::palette {

// One colour. In JSON: an array of exactly three integers 0 to 255.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A palette the user owns, kept in the settings. `id` is stored without any "user:" prefix.
struct UserPalette {
  std::string id;
  std::string name;
  std::vector<Rgb> colors;
  friend bool operator==(const UserPalette&, const UserPalette&) = default;
};

// A palette as described to the page; the back end makes these for the built-in palettes only.
struct Palette {
  std::string id;
  std::string name;
  std::vector<Rgb> colors;
  bool is_builtin = true;
  friend bool operator==(const Palette&, const Palette&) = default;
};

inline constexpr std::string_view USER_PREFIX = "user:";
inline constexpr std::string_view BUILTIN_PREFIX = "builtin:";

// The id with every leading "user:" removed (case-sensitive). Two ids name the same user palette when
// their normalised texts are equal.
std::string normalize_palette_id(std::string_view id);

// JSON values of the records, keys in field order; write them with json::write_compact or
// json::write_indented. nlohmann finds these by argument-dependent lookup, so `json::Json(palettes)`
// works for lists too.
void to_json(json::Json& out, const Rgb& color);
void to_json(json::Json& out, const UserPalette& palette);
void to_json(json::Json& out, const Palette& palette);

}  // namespace tessary::palette

namespace tessary::json {

// [r, g, b]: exactly three integers 0 to 255.
template <>
struct Reader<palette::Rgb> {
  static ReadResult<palette::Rgb> read(const Json& v);
};

// {"id", "name", "colors"} (all required) or [id, name, colors].
template <>
struct Reader<palette::UserPalette> {
  static ReadResult<palette::UserPalette> read(const Json& v);
};

}  // namespace tessary::json
