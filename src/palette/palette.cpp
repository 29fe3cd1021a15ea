/*
 * Normalises user palette ids and converts the palette records to and from JSON. Writers build
 * objects with keys in field order and colours as [r, g, b] arrays. The Rgb reader checks the
 * array length and each channel through the uint8 reader, and a UserPalette is read through the
 * shared record reader with its three required fields.
 */
#include "palette/palette.h"

namespace tessary::palette {

std::string normalize_palette_id(std::string_view id) {
  // Strips repeatedly, so "user:user:abc", "user:abc" and "abc" all normalise to "abc" and name
  // the same palette, while "User:abc" is kept as it is.
  while (id.size() >= USER_PREFIX.size() && id.substr(0, USER_PREFIX.size()) == USER_PREFIX)
    id.remove_prefix(USER_PREFIX.size());
  return std::string(id);
}

void to_json(json::Json& out, const Rgb& color) { out = json::Json::array({color.red, color.green, color.blue}); }

namespace {
json::Json colors_json(const std::vector<Rgb>& colors) {
  json::Json list = json::Json::array();
  for (const auto& c : colors) list.push_back(json::Json(c));
  return list;
}
}  // namespace

void to_json(json::Json& out, const UserPalette& palette) {
  out = json::Json::object();
  out["id"] = palette.id;
  out["name"] = palette.name;
  out["colors"] = colors_json(palette.colors);
}

void to_json(json::Json& out, const Palette& palette) {
  out = json::Json::object();
  out["id"] = palette.id;
  out["name"] = palette.name;
  out["colors"] = colors_json(palette.colors);
  out["isBuiltin"] = palette.is_builtin;
}

}  // namespace tessary::palette

namespace tessary::json {

namespace {
constexpr std::string_view kRgbExpected = "an array of length 3";

// All three fields are required; their order here also gives the element order of the array form
// [id, name, colors].
constexpr std::array<Field<palette::UserPalette>, 3> kUserPaletteFields{
    field<palette::UserPalette, &palette::UserPalette::id>("id", true),
    field<palette::UserPalette, &palette::UserPalette::name>("name", true),
    field<palette::UserPalette, &palette::UserPalette::colors>("colors", true),
};
}  // namespace

ReadResult<palette::Rgb> Reader<palette::Rgb>::read(const Json& v) {
  if (!v.is_array()) return Err(invalid_type(v, kRgbExpected));
  // The length is checked before indexing, so v[i] below sees only elements 0 to 2; the first
  // channel the uint8 reader refuses ends the read with its error.
  if (v.size() != 3) return Err(invalid_length(v.size(), kRgbExpected));
  std::uint8_t parts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto p = Reader<std::uint8_t>::read(v[i]);
    if (!p) return Err(std::move(p).error());
    parts[i] = *p;
  }
  return palette::Rgb{parts[0], parts[1], parts[2]};
}

ReadResult<palette::UserPalette> Reader<palette::UserPalette>::read(const Json& v) {
  palette::UserPalette out;
  auto r = read_record<palette::UserPalette>(v, "UserPalette", kUserPaletteFields, 3, out);
  if (!r) return Err(std::move(r).error());
  return out;
}

}  // namespace tessary::json
