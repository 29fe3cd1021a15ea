#pragma once
// The built-in palettes and the lookup of a palette's colours by id.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "palette/palette.h"

namespace tessary::palette {

struct BuiltinPaletteEntry {
  std::string_view id;         // "builtin:" and the key
  std::string_view name;       // display name
  std::string_view jasc_text;  // the colours as a JASC-PAL text, LF line ends
};

// The 33 entries, in the order the palette list shows them.
std::span<const BuiltinPaletteEntry> builtin_palette_entries();

// The palette of one entry, or none when its text does not read (a warning then goes to the log under
// "app_lib::palette").
std::optional<Palette> builtin_palette_from_entry(const BuiltinPaletteEntry& entry);

// Every built-in palette that reads, in table order; read anew on every call.
std::vector<Palette> get_builtin_palettes();

// The first palette of `palettes` whose id equals `id` exactly.
std::optional<Palette> find_palette_by_id(const std::vector<Palette>& palettes, std::string_view id);

// A copy of the colours of the palette `id` names: a "builtin:" id among the built-in palettes (exact
// match, user palettes never searched), any other id among `user_palettes` after normalisation, the
// first match winning. None when nothing matches.
std::optional<std::vector<Rgb>> colors_for_palette_id(std::string_view id,
                                                      const std::vector<UserPalette>& user_palettes);

}  // namespace tessary::palette
