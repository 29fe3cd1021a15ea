#include "settings/palette_commands.h"

#include <algorithm>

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
  return create_palette(std::move(name), std::move(*colors));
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
