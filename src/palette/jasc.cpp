/*
 * Reads and writes JASC-PAL palette texts. parse_jasc splits the text into lines, checks the
 * header, version and count lines after trimming Unicode white space, then reads one "R G B" line
 * per colour. char_at drives both trim and split_fields, so UTF-8 spaces such as U+3000 separate
 * fields while malformed bytes do not. jasc_text builds the CR LF text that write_jasc hands to
 * the platform writer, and format_palette_error turns either error kind into the message shown to
 * the user.
 */
#include "palette/jasc.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/text_file.h"

namespace tessary::palette {

namespace {

// Length in bytes of the character at `i` and whether it is Unicode White_Space. A byte that does not
// begin a well-formed UTF-8 sequence counts as one character that is not white space.
struct Char {
  std::size_t length;
  bool space;
};

// Decodes only as far as classification needs. Overlong forms, surrogates and code points above
// U+10FFFF fall back to a one-byte non-space character, so a bad byte never swallows the bytes
// after it. For example, bytes E3 80 80 give cp 0x3000, length 3, space.
Char char_at(std::string_view s, std::size_t i) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) return {1, (c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20};
  // The bound is tested first, so a sequence cut off at the end of the text is never read past it.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(1)) {
    std::uint32_t cp = ((c0 & 0x1Fu) << 6) | byte(1);
    return {2, cp == 0x85 || cp == 0xA0};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(1) && cont(2)) {
    std::uint32_t cp = ((c0 & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {1, false};
    bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                 cp == 0x205F || cp == 0x3000;
    return {3, space};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    std::uint32_t cp = ((c0 & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (cp < 0x10000 || cp > 0x10FFFF) return {1, false};
    return {4, false};
  }
  return {1, false};
}

std::string_view trim(std::string_view s) {
  // begin starts at s.size() as a "not found yet" mark, and end is one past the last non-space
  // character, so inner spaces stay; empty or all-space input gives an empty view.
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    Char c = char_at(s, i);
    if (!c.space) {
      if (begin == s.size()) begin = i;
      end = i + c.length;
    }
    i += c.length;
  }
  if (begin == s.size()) return {};
  return s.substr(begin, end - begin);
}

// The first fields of `s` (at most `max`), split at runs of white space; returns how many were found.
std::size_t split_fields(std::string_view s, std::string_view* fields, std::size_t max) {
  std::size_t count = 0;
  std::size_t i = 0;
  // Stops once `max` fields are found, so text after the blue value is ignored: "1 2 3 x" gives
  // three fields.
  while (i < s.size() && count < max) {
    Char c = char_at(s, i);
    if (c.space) {
      i += c.length;
      continue;
    }
    std::size_t start = i;
    while (i < s.size()) {
      Char d = char_at(s, i);
      if (d.space) break;
      i += d.length;
    }
    fields[count++] = s.substr(start, i - start);
  }
  return count;
}

// An unsigned decimal: one optional "+", then one or more ASCII digits; none when malformed or above
// `max`. Leading zeros are allowed and never overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying: value*10+digit <= max exactly when value <= (max-digit)/10. With
    // max 255: value 25 and digit 6 give 24 < 25, so 256 is rejected, while digit 5 gives 25 and
    // 255 is accepted.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Lines split at LF, a CR directly before the LF dropped; a final LF starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    // The end > start test keeps text[end - 1] inside the current line, and in range for an empty
    // first line.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

Err<PaletteError> format_error(std::string message) { return Err(PaletteError::format(std::move(message))); }

}  // namespace

std::string format_palette_error(const PaletteError& error) {
  switch (error.kind) {
    case PaletteError::Kind::Io:
      return "ファイル読み込みエラー: " + error.message;
    case PaletteError::Kind::Format:
      return "パレット形式エラー: " + error.message;
  }
  return error.message;
}

Result<std::vector<Rgb>, PaletteError> parse_jasc(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  // Header, version and count lines are required; a count of 0 with no colour lines then gives an
  // empty palette.
  if (lines.size() < 3) return format_error("ファイルが短すぎます");
  if (trim(lines[0]) != "JASC-PAL") return format_error("JASC-PALヘッダーがありません");
  if (trim(lines[1]) != "0100") return format_error("バージョンが不正です");

  auto count = parse_unsigned(trim(lines[2]), UINT64_MAX);
  if (!count) return format_error("色数の解析に失敗");
  // Checked against the lines present before reserving, so a huge count never drives the
  // reservation; lines beyond the last colour are ignored. For example, 5 lines with a count of 3
  // fail, and with a count of 2 they pass.
  if (*count > lines.size() - 3) return format_error("色データが不足しています");

  std::vector<Rgb> colors;
  colors.reserve(static_cast<std::size_t>(*count));
  for (std::size_t i = 0; i < *count; ++i) {
    // Line numbers are 1-based: colour i sits on file line i + 4, after the three header lines.
    const std::string line_no = std::to_string(i + 4);
    std::string_view fields[3];
    if (split_fields(lines[i + 3], fields, 3) < 3) return format_error("行" + line_no + ": RGB値が不足しています");
    std::uint8_t parts[3];
    static constexpr const char* kBad[3] = {": R値が不正", ": G値が不正", ": B値が不正"};
    for (std::size_t k = 0; k < 3; ++k) {
      auto v = parse_unsigned(fields[k], 255);
      if (!v) return format_error("行" + line_no + kBad[k]);
      parts[k] = static_cast<std::uint8_t>(*v);
    }
    colors.push_back(Rgb{parts[0], parts[1], parts[2]});
  }
  return colors;
}

std::string jasc_text(const std::vector<Rgb>& colors) {
  std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(colors.size());
  for (const auto& c : colors) {
    text += "\r\n";
    text += std::to_string(c.red);
    text += ' ';
    text += std::to_string(c.green);
    text += ' ';
    text += std::to_string(c.blue);
  }
  return text;
}

Status<PaletteError> write_jasc(const std::string& path, const std::vector<Rgb>& colors) {
  const std::string text = jasc_text(colors);
  auto written = platform::write_regular_file(path, text);
  if (!written.ok()) return Err(PaletteError::io(std::move(written).error()));
  return Ok;
}

}  // namespace tessary::palette
