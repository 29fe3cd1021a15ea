/*
 * Tests palette ids and the JSON forms of colours and palettes. normalize_palette_id is checked
 * first. Reading an Rgb needs exactly three byte values and gives the reader's error texts. A
 * UserPalette reads from an object or a three-element array. The compact and indented written
 * forms read back to equal values.
 */
#include "palette/palette.h"

#include <gtest/gtest.h>

namespace tessary::palette {
namespace {

using json::Json;

// Only the exact lowercase "user:" at the very start is removed, repeatedly; case, leading spaces
// and later positions leave the id unchanged.
TEST(NormalizePaletteId, RemovesEveryLeadingUserPrefixOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"user:user:abc", "abc"},
      {"user:", ""},
      {"abc", "abc"},
      {"User:abc", "User:abc"},
      {" user:abc", " user:abc"},
      {"builtin:bgb", "builtin:bgb"},
      {"abcuser:", "abcuser:"},
      {"user", "user"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_palette_id(in), out) << in;
}

// Rows with a null message only need to be rejected; their text is not checked.
TEST(ReadRgb, ExactlyThreeBytes) {
  auto blue = json::read_text<Rgb>("[0, 0, 255]");
  ASSERT_TRUE(blue.ok());
  EXPECT_EQ(*blue, (Rgb{0, 0, 255}));

  const std::pair<const char*, const char*> rejected[] = {
      {"[0,0]", "invalid length 2, expected an array of length 3"},
      {"[0,0,0,0]", "invalid length 4, expected an array of length 3"},
      {"[0,0,256]", "invalid value: integer `256`, expected u8"},
      {"[0,0,-1]", "invalid value: integer `-1`, expected u8"},
      {"[0,0,1.0]", "invalid type: floating point `1.0`, expected u8"},
      {"[0,0,1e2]", nullptr},
      {"[0,\"0\",0]", nullptr},
      {"[0,0,null]", nullptr},
      {"[0,0,true]", nullptr},
      {"{}", "invalid type: map, expected an array of length 3"},
  };
  for (const auto& [text, message] : rejected) {
    auto r = json::read_text<Rgb>(text);
    ASSERT_FALSE(r.ok()) << text;
    if (message) {
      EXPECT_EQ(r.error(), message);
    }
  }
  // One bad element rejects the whole list.
  EXPECT_FALSE(json::read_text<std::vector<Rgb>>("[[1,2,3],[1,2]]").ok());
  EXPECT_TRUE(json::read_text<std::vector<Rgb>>("[]")->empty());
}

TEST(ReadUserPalette, ObjectAndArrayForms) {
  // Object keys may come in any order. isBuiltin is accepted on reading, but the written form
  // shows it is not kept.
  auto p = json::read_text<UserPalette>(R"({"isBuiltin":false,"colors":[[1,2,3]],"name":"","id":"x"})");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, (UserPalette{"x", "", {{1, 2, 3}}}));
  EXPECT_EQ(*json::write_compact(Json(*p)), R"({"id":"x","name":"","colors":[[1,2,3]]})");

  // In the array form the three elements are id, name and colours, in that order.
  auto arr = json::read_text<UserPalette>(R"(["x","n",[]])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(*arr, (UserPalette{"x", "n", {}}));

  // All three fields are required and names are case-sensitive. Duplicates and null are rejected.
  // The array form must have exactly three elements, a bare string is refused, and a colour's own
  // error is passed up unchanged.
  const std::pair<const char*, const char*> rejected[] = {
      {R"({"id":"x","name":"n"})", "missing field `colors`"},
      {R"({"id":"x","id":"x","name":"n","colors":[]})", "duplicate field `id`"},
      {R"({"id":null,"name":"n","colors":[]})", "invalid type: null, expected a string"},
      {R"({"Id":"x","name":"n","colors":[]})", "missing field `id`"},
      {R"(["x","n"])", "invalid length 2, expected struct UserPalette with 3 elements"},
      {R"(["x","n",[],1])", "invalid length 4, expected struct UserPalette with 3 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct UserPalette"},
      {R"({"id":"x","name":"n","colors":[[0,0,256]]})", "invalid value: integer `256`, expected u8"},
  };
  for (const auto& [text, message] : rejected) {
    auto r = json::read_text<UserPalette>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message);
  }
  // Lists mix both forms; one bad element rejects the list.
  EXPECT_EQ(json::read_text<std::vector<UserPalette>>(R"([["a","b",[]],{"id":"c","name":"d","colors":[]}])")->size(),
            2u);
  EXPECT_FALSE(json::read_text<std::vector<UserPalette>>(R"([["a","b",[]],["c"]])").ok());
}

TEST(WritePalette, TextsAndRoundTrips) {
  UserPalette p{"id-1", "パレット \"青\"", {{8, 24, 32}, {52, 104, 86}}};
  const std::string compact = *json::write_compact(Json(p));
  // Quotes in the name are escaped, while the Japanese text is written as raw UTF-8.
  EXPECT_EQ(compact, R"({"id":"id-1","name":"パレット \"青\"","colors":[[8,24,32],[52,104,86]]})");
  EXPECT_EQ(*json::read_text<UserPalette>(compact), p);
  // The indented form must read back to the same palette too.
  EXPECT_EQ(*json::read_text<UserPalette>(*json::write_indented(Json(p))), p);

  Palette builtin{"builtin:x", "X", {}, true};
  // A Palette carries a fourth field, written last as isBuiltin.
  EXPECT_EQ(*json::write_compact(Json(builtin)), R"({"id":"builtin:x","name":"X","colors":[],"isBuiltin":true})");
}

}  // namespace
}  // namespace tessary::palette
