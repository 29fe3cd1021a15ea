#include "settings/palette_commands.h"

#include <algorithm>
#include <cerrno>

#include "palette/jasc.h"
#include "platform/random.h"
#include "platform/text_file.h"
#include "settings/settings_file.h"

namespace tessary::settings {

namespace {

constexpr const char* kNotFound = "指定されたパレットが見つかりません";

palette::UserPalette* find_user_palette(AppSettings& s, const std::string& normalized) {
  for (auto& p : s.user_palettes)
    if (palette::normalize_palette_id(p.id) == normalized) return &p;
  return nullptr;
}

}  // namespace

palette::UserPalette create_palette(std::string name, std::vector<palette::Rgb> colors) {
  return palette::UserPalette{platform::new_uuid_v4(), std::move(name), std::move(colors)};
}

Result<palette::UserPalette, std::string> import_palette(const std::string& path, std::string name) {
  auto text = platform::read_file_text(path, MAX_PALETTE_FILE_BYTES);
  if (!text) return Err(palette::format_palette_error(palette::PaletteError::io(std::move(text).error())));
  auto colors = palette::parse_jasc(*text);
  if (!colors) return Err(palette::format_palette_error(colors.error()));
  palette::UserPalette imported = create_palette(std::move(name), std::move(*colors));

  // The page adds the palette to its settings, selects it, puts it first in the order and saves the
  // whole record. A record that would no longer fit in a settings file could never be saved again (and
  // every later change would be lost with it), so such a palette is refused here. The settings text
  // grows by at most what the palette adds to that of the defaults; the file is not read for this.
  AppSettings alone;
  alone.user_palettes.push_back(imported);
  alone.selected_palette_id = std::string(palette::USER_PREFIX) + imported.id;
  alone.palette_order.push_back(*alone.selected_palette_id);
  const auto with_it = indented_size(alone);
  const auto defaults = indented_size(default_settings());
  if (with_it && defaults && stored_settings_size() + (*with_it - *defaults) > MAX_SETTINGS_FILE_BYTES)
    return Err(palette::format_palette_error(palette::PaletteError::io(platform::describe_os_error(EFBIG))));
  return imported;
}

Status<std::string> export_palette(const std::string& path, const std::vector<palette::Rgb>& colors) {
  auto written = palette::write_jasc(path, colors);
  if (!written) return Err(palette::format_palette_error(written.error()));
  return Ok;
}

Status<std::string> update_palette(std::string_view id, std::string name, std::vector<palette::Rgb> colors) {
  return update_settings([&](AppSettings& s) -> Status<std::string> {
    palette::UserPalette* p = find_user_palette(s, palette::normalize_palette_id(id));
    if (!p) return Err(std::string(kNotFound));
    p->name = name;  // copies: the change may be made a second time (update_settings)
    p->colors = colors;
    return Ok;
  });
}

Status<std::string> update_palette_name(std::string_view id, std::string name) {
  return update_settings([&](AppSettings& s) -> Status<std::string> {
    palette::UserPalette* p = find_user_palette(s, palette::normalize_palette_id(id));
    if (!p) return Err(std::string(kNotFound));
    p->name = name;
    return Ok;
  });
}

Status<std::string> delete_user_palette(std::string_view id) {
  return update_settings([&](AppSettings& s) -> Status<std::string> {
    const std::string wanted = palette::normalize_palette_id(id);
    const auto before = s.user_palettes.size();
    std::erase_if(s.user_palettes,
                  [&](const palette::UserPalette& p) { return palette::normalize_palette_id(p.id) == wanted; });
    if (s.user_palettes.size() == before) return Err(std::string(kNotFound));
    if (s.selected_palette_id && palette::normalize_palette_id(*s.selected_palette_id) == wanted)
      s.selected_palette_id.reset();
    return Ok;
  });
}

}  // namespace tessary::settings
