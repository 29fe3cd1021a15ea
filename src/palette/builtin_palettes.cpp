/*
 * Turns the compiled-in JASC palette texts into Palette values and resolves a palette id to its
 * colours. An entry whose text does not parse is logged and left out, so the list can be shorter
 * than BUILTIN_PALETTES. An id with the built-in prefix is looked up exactly among the built-in
 * palettes. Any other id is compared against user palettes after normalize_palette_id on both
 * sides.
 */
#include "palette/builtin_palettes.h"

#include <string>

#include "palette/jasc.h"
#include "platform/log.h"

namespace tessary::palette {

std::optional<Palette> builtin_palette_from_entry(const BuiltinPaletteEntry& entry) {
  auto colors = parse_jasc(entry.jasc_text);
  if (!colors) {
    platform::log_warning("app_lib::palette", "内蔵パレット '" + std::string(entry.name) +
                                                  "' の読み込みに失敗: " + format_palette_error(colors.error()));
    return std::nullopt;
  }
  return Palette{std::string(entry.id), std::string(entry.name), std::move(*colors), true};
}

// Reparses every entry on each call.
std::vector<Palette> get_builtin_palettes() {
  std::vector<Palette> out;
  for (const auto& entry : BUILTIN_PALETTES)
    if (auto p = builtin_palette_from_entry(entry)) out.push_back(std::move(*p));
  return out;
}

std::optional<Palette> find_palette_by_id(const std::vector<Palette>& palettes, std::string_view id) {
  for (const auto& p : palettes)
    if (p.id == id) return p;
  return std::nullopt;
}

std::optional<std::vector<Rgb>> colors_for_palette_id(std::string_view id,
                                                      const std::vector<UserPalette>& user_palettes) {
  // A prefixed id that matches no built-in palette returns none and never falls through to the
  // user palettes.
  if (id.substr(0, BUILTIN_PREFIX.size()) == BUILTIN_PREFIX) {
    auto found = find_palette_by_id(get_builtin_palettes(), id);
    if (!found) return std::nullopt;
    return std::move(found->colors);
  }
  const std::string wanted = normalize_palette_id(id);
  for (const auto& p : user_palettes)
    if (normalize_palette_id(p.id) == wanted) return p.colors;
  return std::nullopt;
}

}  // namespace tessary::palette
