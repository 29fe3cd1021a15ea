/*
 * Checks how AppSettings turns into JSON text and back: the exact compact and indented texts of
 * the defaults, round trips through both forms and through an already parsed value, which keys a
 * record must have, the exact message for each rejected record, and that indented_size predicts
 * the length of write_indented's output. A record is read either from an object keyed by camelCase
 * names or from an array that holds the fields in order, with the first four required. Each test
 * builds its records fresh, so no state passes between tests.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

namespace tessary::settings {
namespace {

using json::Json;

// Keys come out in field order with no spaces; the text is 202 bytes long.
const char* const kDefaultCompact =
    R"({"paletteSize":16,"outputPath":"","filenameTemplate":"{original}_{colors}","scaleFactor":4,"theme":"light","gridSize":null,"selectedPaletteId":null,"userPalettes":[],"paletteOrder":[],"scaleOnly":false})";

// Two-space indent and no trailing newline; its 243 bytes are the size the settings-file tests
// expect of a saved default file.
const char* const kDefaultIndented =
    "{\n"
    "  \"paletteSize\": 16,\n"
    "  \"outputPath\": \"\",\n"
    "  \"filenameTemplate\": \"{original}_{colors}\",\n"
    "  \"scaleFactor\": 4,\n"
    "  \"theme\": \"light\",\n"
    "  \"gridSize\": null,\n"
    "  \"selectedPaletteId\": null,\n"
    "  \"userPalettes\": [],\n"
    "  \"paletteOrder\": [],\n"
    "  \"scaleOnly\": false\n"
    "}";

TEST(AppSettingsJson, DefaultTexts) {
  EXPECT_EQ(default_theme(), "light");
  const std::string compact = *json::write_compact(Json(default_settings()));
  EXPECT_EQ(compact, kDefaultCompact);
  EXPECT_EQ(compact.size(), 202u);
  const std::string indented = *json::write_indented(Json(default_settings()));
  EXPECT_EQ(indented, kDefaultIndented);
  EXPECT_EQ(indented.size(), 243u);
}

// Every field is moved off its default, with edge values: zero palette and grid sizes, an empty
// template, the largest u32 scale factor, backslashes and non-ASCII text in the path, a quoted
// name that needs escaping, and a palette with no colours.
AppSettings full_record() {
  AppSettings s;
  s.palette_size = 0;
  s.output_path = "C:\\Users\\ユーザー\\out";
  s.filename_template = "";
  s.scale_factor = 4294967295u;
  s.theme = "dark";
  s.grid_size = 0;
  s.selected_palette_id = "user:p1";
  s.user_palettes = {{"p1", "名前 \"q\"", {{8, 24, 32}, {52, 104, 86}}}, {"p2", "", {}}};
  s.palette_order = {"builtin:bgb", "user:p1"};
  s.scale_only = true;
  return s;
}

// In indented form each colour triple becomes its own nested array with one number per line, not
// an inline list.
TEST(AppSettingsJson, IndentedUserPalettes) {
  AppSettings s;
  s.user_palettes = {{"p1", "a", {{8, 24, 32}, {52, 104, 86}}}};
  s.palette_order = {"user:p1"};
  const std::string expected =
      "{\n"
      "  \"paletteSize\": 16,\n"
      "  \"outputPath\": \"\",\n"
      "  \"filenameTemplate\": \"{original}_{colors}\",\n"
      "  \"scaleFactor\": 4,\n"
      "  \"theme\": \"light\",\n"
      "  \"gridSize\": null,\n"
      "  \"selectedPaletteId\": null,\n"
      "  \"userPalettes\": [\n"
      "    {\n"
      "      \"id\": \"p1\",\n"
      "      \"name\": \"a\",\n"
      "      \"colors\": [\n"
      "        [\n"
      "          8,\n"
      "          24,\n"
      "          32\n"
      "        ],\n"
      "        [\n"
      "          52,\n"
      "          104,\n"
      "          86\n"
      "        ]\n"
      "      ]\n"
      "    }\n"
      "  ],\n"
      "  \"paletteOrder\": [\n"
      "    \"user:p1\"\n"
      "  ],\n"
      "  \"scaleOnly\": false\n"
      "}";
  EXPECT_EQ(*json::write_indented(Json(s)), expected);
}

TEST(AppSettingsJson, RoundTripsInBothForms) {
  for (const AppSettings& s : {default_settings(), full_record()}) {
    const std::string compact = *json::write_compact(Json(s));
    const std::string indented = *json::write_indented(Json(s));
    // Both forms must read back to the same record; the third check runs the same reading rules on
    // a value that Json::parse has already built.
    auto a = json::read_text<AppSettings>(compact);
    auto b = json::read_text<AppSettings>(indented);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(*a, s);
    EXPECT_EQ(*b, s);
    // The same rules apply to a value parsed elsewhere.
    EXPECT_EQ(*json::read_value<AppSettings>(Json::parse(compact)), s);
  }
  // Each backslash in output_path is written escaped as two characters, so the Windows-style path
  // survives the round trip.
  EXPECT_NE(json::write_compact(Json(full_record()))->find(R"("C:\\Users\\)"), std::string::npos);
}

TEST(AppSettingsJson, ReadsRequiredKeysAndDefaultsTheRest) {
  // Only these four keys are required, in any order; every other field takes its default.
  const char* minimal = R"({"scaleFactor":2,"filenameTemplate":"t","outputPath":"o","paletteSize":8})";
  auto s = json::read_text<AppSettings>(minimal);
  ASSERT_TRUE(s.ok()) << s.error();
  AppSettings expected;
  expected.palette_size = 8;
  expected.output_path = "o";
  expected.filename_template = "t";
  expected.scale_factor = 2;
  EXPECT_EQ(*s, expected);
  // The same four values given by position, as a four-element array, read as the same record.
  EXPECT_EQ(*json::read_text<AppSettings>(R"([8,"o","t",2])"), expected);

  auto with = [](const char* extra) {
    return std::string(R"({"paletteSize":8,"outputPath":"o","filenameTemplate":"t","scaleFactor":2)") + extra + "}";
  };
  // A null gridSize means unset, which stays distinct from a grid size of 0.
  EXPECT_EQ(json::read_text<AppSettings>(with(R"(,"gridSize":null)"))->grid_size, std::nullopt);
  EXPECT_EQ(json::read_text<AppSettings>(with(R"(,"gridSize":0)"))->grid_size, 0u);
  // Unknown keys are skipped whatever they hold, however deeply nested.
  EXPECT_TRUE(json::read_text<AppSettings>(with(R"(,"extra":{"a":[1,{"b":{"c":[null,true,"x"]}}]})")).ok());
  // All ten fields by position, with the palette itself given as a three-element array.
  auto arr = json::read_text<AppSettings>(R"([8,"o","t",2,"dark",3,"user:x",[["x","n",[]]],["user:x"],true])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->user_palettes.size(), 1u);
  EXPECT_TRUE(arr->scale_only);
}

TEST(AppSettingsJson, RejectsTheWholeRecord) {
  const std::string base = R"("outputPath":"o","filenameTemplate":"t","scaleFactor":2)";
  // Any one fault rejects the whole record. Key names are case sensitive, so "PaletteSize" leaves
  // paletteSize missing. Numbers must be whole and within 0 to 4294967295, repeated keys fail, and
  // an array needs 4 to 10 elements.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"paletteSize":8,"outputPath":"o","filenameTemplate":"t"})", "missing field `scaleFactor`"},
      {"{" + base + "}", "missing field `paletteSize`"},
      {R"({"PaletteSize":8,)" + base + "}", "missing field `paletteSize`"},
      {R"({"paletteSize":8,)" + base + R"(,"theme":null})", "invalid type: null, expected a string"},
      {R"({"paletteSize":16.0,)" + base + "}", "invalid type: floating point `16.0`, expected u32"},
      {R"({"paletteSize":-1,)" + base + "}", "invalid value: integer `-1`, expected u32"},
      {R"({"paletteSize":4294967296,)" + base + "}", "invalid value: integer `4294967296`, expected u32"},
      {R"({"paletteSize":"16",)" + base + "}", "invalid type: string \"16\", expected u32"},
      {R"({"paletteSize":8,)" + base + R"(,"theme":"a","theme":"a"})", "duplicate field `theme`"},
      {R"({"paletteSize":8,)" + base + R"(,"scaleOnly":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"paletteSize":8,)" + base + R"(,"paletteOrder":["a",null]})", "invalid type: null, expected a string"},
      {R"({"paletteSize":8,)" + base + R"(,"userPalettes":[["x","n"]]})",
       "invalid length 2, expected struct UserPalette with 3 elements"},
      {R"([8,"o","t"])", "invalid length 3, expected struct AppSettings with 10 elements"},
      {R"([8,"o","t",2,"light",null,null,[],[],false,1])",
       "invalid length 11, expected struct AppSettings with 10 elements"},
      {"16", "invalid type: integer `16`, expected struct AppSettings"},
      {"null", "invalid type: null, expected struct AppSettings"},
  };
  for (const auto& [text, message] : cases) {
    auto r = json::read_text<AppSettings>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
  // Text around the value: only JSON white space.
  const std::string ok = std::string(kDefaultIndented);
  EXPECT_TRUE(json::read_text<AppSettings>(" \r\n\t" + ok + "\n").ok());
  // A UTF-8 byte-order mark, a trailing stray byte or a second record all fail the read, which is
  // why the settings-file loader treats such files as bad.
  EXPECT_FALSE(json::read_text<AppSettings>("\xEF\xBB\xBF" + ok).ok());
  EXPECT_FALSE(json::read_text<AppSettings>(ok + "x").ok());
  EXPECT_FALSE(json::read_text<AppSettings>(ok + ok).ok());
}

// indented_size counts what write_indented writes, byte for byte.
TEST(AppSettingsJson, IndentedSizeIsTheLengthOfTheIndentedText) {
  AppSettings escapes = full_record();
  escapes.selected_palette_id = "user:\"quoted\"\n";
  AppSettings one_colour;
  one_colour.user_palettes = {{"a", "", {{0, 0, 0}}}};
  AppSettings every_width;
  // Colour values of one, two and three digits, together with escaped and multi-byte names, cover
  // each width that indented_size has to count.
  every_width.user_palettes = {
      {"x", "空", {}}, {"y", "tab\there", {{0, 9, 10}, {99, 100, 255}, {7, 42, 200}}}, {"z", "", {{255, 255, 255}}}};
  every_width.palette_order = {"user:x", "user:y"};
  for (const AppSettings& s : {default_settings(), full_record(), escapes, one_colour, every_width}) {
    const auto text = json::write_indented(Json(s));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(indented_size(s), text->size()) << *text;
  }
  AppSettings unwritable;
  // The 0xFF byte is not valid UTF-8, so the text cannot be written, and indented_size gives
  // nullopt instead of a count.
  unwritable.user_palettes = {{"a", "\xFF", {}}};
  EXPECT_EQ(indented_size(unwritable), std::nullopt);
}

}  // namespace
}  // namespace tessary::settings
