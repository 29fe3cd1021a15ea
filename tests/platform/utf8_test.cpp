#include "platform/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace tessary::platform {
namespace {

TEST(Utf8, WellFormedTextPassesAndEachIllFormedPartBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string text;
    std::string lossy;  // the text itself when it is well formed
  } cases[] = {
      {"", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"日本語", "日本語"},
      {"\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},                                  // two-byte bounds
      {"\xE0\xA0\x80\xEF\xBF\xBF", "\xE0\xA0\x80\xEF\xBF\xBF"},                  // three-byte bounds
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},  // four-byte bounds
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\x80", r},                          // a lone continuation byte
      {"\xC0\xAF", r + r},                  // overlong two-byte form: neither byte can start
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80", r + r},
      {"\xE6\x97", r},  // cut short at the end: one replacement
      {"\xE6\x97"
       "A",
       r + "A"},  // cut short before another character
      {"\xF0\x9F\x98"
       "\xF0\x9F\x98\x80",
       r + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.lossy == c.text) << ::testing::PrintToString(c.text);
    EXPECT_EQ(utf8_lossy(c.text), c.lossy) << ::testing::PrintToString(c.text);
  }
}

TEST(Utf8, APrefixNeverEndsInsideACharacter) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    std::string prefix;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"日本", 6, "日本"},
      {"日本", 5, "日"},  // not the first two bytes of 本
      {"日本", 4, "日"},
      {"日本", 3, "日"},
      {"日本", 2, ""},
      {"a\xF0\x9F\x98\x80", 4, "a"},        // a four-byte character
      {"ab\x80\x80\x80\x80", 3, "ab\x80"},  // no UTF-8: cut where the bytes run out
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.prefix) << ::testing::PrintToString(c.text) << " " << c.max_bytes;
  }
}

}  // namespace
}  // namespace tessary::platform
