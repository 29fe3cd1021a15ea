/*
 * Tests the JASC-PAL reader and writer. A table of texts each reads to colours or to the first
 * format error's message. A million-line input reads whole. The two error kinds get their own
 * prefixes. write_jasc produces exact bytes that read back, and a missing folder gives an Io error
 * with the system's text.
 */
#include "palette/jasc.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "support/temp_folder.h"

namespace tessary::palette {
namespace {

// One row of the parse table; an empty error means the text must read to exactly the listed
// colours.
struct ParseCase {
  std::string text;
  std::string error;  // empty: reads
  std::vector<Rgb> colors;
};

// The rows show the rules. LF or CRLF end a line, a bare CR does not, and the final line end is
// optional. Header and version are trimmed of ASCII and Unicode spaces, but not of a byte-order
// mark. The header is case-sensitive, and the version must be "0100".
TEST(ParseJasc, ReadsOrReportsTheFirstProblem) {
  const std::string head = "JASC-PAL\n0100\n";
  const ParseCase cases[] = {
      {"JASC-PAL\n0100\n0", "", {}},
      {"JASC-PAL\n0100\n0\n", "", {}},
      {"JASC-PAL\r\n0100\r\n0", "", {}},
      {"JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n", "", {{1, 2, 3}}},
      {"", "ファイルが短すぎます", {}},
      {"JASC-PAL\n0100\n", "ファイルが短すぎます", {}},
      {"JASC-PAL\n0100\n\n", "色数の解析に失敗", {}},
      {"JASC-PAL\r0100\r0\r", "ファイルが短すぎます", {}},
      {"\xEF\xBB\xBFJASC-PAL\n0100\n0", "JASC-PALヘッダーがありません", {}},
      {" \tJASC-PAL \n0100\n0", "", {}},
      {"\xE3\x80\x80JASC-PAL\xC2\xA0\n 0100\t\n0", "", {}},
      {"jasc-pal\n0100\n0", "JASC-PALヘッダーがありません", {}},
      {"JASC-PAL\n100\n0", "バージョンが不正です", {}},
      {head + "+1\n1 2 3", "", {{1, 2, 3}}},
      {head + "001\n1 2 3", "", {{1, 2, 3}}},
      {head + "-1\n1 2 3", "色数の解析に失敗", {}},
      {head + "1.0\n1 2 3", "色数の解析に失敗", {}},
      {head + "three\n1 2 3", "色数の解析に失敗", {}},
      {head + "+\n", "色数の解析に失敗", {}},
      {head + "1 2\n", "色数の解析に失敗", {}},
      {head + "18446744073709551616\n", "色数の解析に失敗", {}},
      {head + "99999999999999999999\n", "色数の解析に失敗", {}},
      {head + "18446744073709551615\n1 2 3\n", "色データが不足しています", {}},
      {head + "3\n1 2 3\n4 5 6\n", "色データが不足しています", {}},
      {head + "1\n255 0\n", "行4: RGB値が不足しています", {}},
      {head + "1\n256 0 0\n", "行4: R値が不正", {}},
      {head + "1\n0 -1 0\n", "行4: G値が不正", {}},
      {head + "1\n0 0 x\n", "行4: B値が不正", {}},
      {head + "1\n256 0\n", "行4: RGB値が不足しています", {}},
      {head + "1\n0 0 +7\n", "", {{0, 0, 7}}},
      {head + "1\n000255 0 0\n", "", {{255, 0, 0}}},
      {head + "1\n1\t2\xE3\x80\x80"
              "3 4\n",
       "",
       {{1, 2, 3}}},
      {head + "2\n1 2 3\n\n", "行5: RGB値が不足しています", {}},
      {head + "1\n1 2 3\nnot a colour\n", "", {{1, 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_jasc(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r, c.colors);
    } else {
      ASSERT_FALSE(r.ok());
      // Every parse failure is of the Format kind.
      EXPECT_EQ(r.error().kind, PaletteError::Kind::Format);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// One million colour lines must read whole, with the count matching the lines.
TEST(ParseJasc, MillionColourLines) {
  std::string text = "JASC-PAL\n0100\n1000000\n";
  for (int i = 0; i < 1000000; ++i) text += "1 2 3\n";
  auto r = parse_jasc(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 1000000u);
}

TEST(FormatPaletteError, BothVariants) {
  EXPECT_EQ(format_palette_error(PaletteError::io("x")), "ファイル読み込みエラー: x");
  EXPECT_EQ(format_palette_error(PaletteError::format("y")), "パレット形式エラー: y");
}

TEST(WriteJasc, WritesExactBytesThatReadBack) {
  testing::TempFolder tmp;
  const std::vector<Rgb> colors{{8, 24, 32}, {52, 104, 86}};
  const auto path = tmp / "out.txt";
  // The writer uses CRLF and no line end after the last colour: 10 + 6 + 3 + 9 + 9 = 37 bytes.
  ASSERT_TRUE(write_jasc(path, colors).ok());
  const std::string bytes = testing::read_text(path);
  EXPECT_EQ(bytes, "JASC-PAL\r\n0100\r\n2\r\n8 24 32\r\n52 104 86");
  EXPECT_EQ(bytes.size(), 37u);
  // The written bytes read back to the same colours.
  EXPECT_EQ(*parse_jasc(bytes), colors);

  // An existing longer file is truncated.
  ASSERT_TRUE(write_jasc(path, {}).ok());
  // With no colours the output ends at the count "0", and the older, longer content is gone.
  EXPECT_EQ(testing::read_text(path), "JASC-PAL\r\n0100\r\n0");
}

TEST(WriteJasc, MissingFolderIsAnIoError) {
  testing::TempFolder tmp;
  auto r = write_jasc(tmp / "absent/x.pal", {{1, 2, 3}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, PaletteError::Kind::Io);
  // An Io error is formatted with the I/O prefix followed by the system's text for the errno.
  EXPECT_EQ(format_palette_error(r.error()), "ファイル読み込みエラー: " + platform::describe_os_error(ENOENT));
}

}  // namespace
}  // namespace tessary::palette
