/*
 * Thin command bodies over the JASC reader and writer: each turns a PaletteError into its one
 * message text through format_palette_error, and a new palette gets a fresh random UUID as its id,
 * stored without any prefix.
 */
#include "palette/commands.h"

#include "palette/jasc.h"
#include "platform/random.h"
#include "platform/text_file.h"

namespace tessary::palette {

UserPalette create_palette(std::string name, std::vector<Rgb> colors) {
  return UserPalette{platform::new_uuid_v4(), std::move(name), std::move(colors)};
}

Result<UserPalette, std::string> import_palette(const std::string& path, std::string name) {
  // The size cap makes an oversized file an Io error instead of a palette.
  auto text = platform::read_file_text(path, MAX_PALETTE_FILE_BYTES);
  if (!text) return Err(format_palette_error(PaletteError::io(std::move(text).error())));
  auto colors = parse_jasc(*text);
  if (!colors) return Err(format_palette_error(colors.error()));
  return UserPalette{platform::new_uuid_v4(), std::move(name), std::move(*colors)};
}

Status<std::string> export_palette(const std::string& path, const std::vector<Rgb>& colors) {
  auto written = write_jasc(path, colors);
  if (!written) return Err(format_palette_error(written.error()));
  return Ok;
}

}  // namespace tessary::palette
