#pragma once
// JASC-PAL palette files: the reader, the writer and the palette module's error.

#include <string>
#include <string_view>
#include <vector>

#include "palette/palette.h"
#include "platform/result.h"

namespace tessary::palette {

struct PaletteError {
  enum class Kind { Io, Format };
  Kind kind;
  // Io: the system's description of the failed read or write. Format: the reader's message.
  std::string message;

  static PaletteError io(std::string description) { return {Kind::Io, std::move(description)}; }
  static PaletteError format(std::string message) { return {Kind::Format, std::move(message)}; }
};

// "ファイル読み込みエラー: <description>" (reads and writes alike) or "パレット形式エラー: <message>".
std::string format_palette_error(const PaletteError& error);

// The colours of a JASC-PAL text. Fails only with a Format error carrying the first problem met.
Result<std::vector<Rgb>, PaletteError> parse_jasc(std::string_view text);

// The JASC-PAL text of `colors`: CR LF between lines, none after the last.
std::string jasc_text(const std::vector<Rgb>& colors);

// Writes `colors` as a JASC-PAL file at `path`, a regular file or a new one (platform::write_regular_file:
// an existing file is replaced only once the new one is whole where that keeps everything else about
// it, else written in place). Fails only with an Io error.
Status<PaletteError> write_jasc(const std::string& path, const std::vector<Rgb>& colors);

}  // namespace tessary::palette
