/*
 * Tests the JSON layer: parse_text only parses, read_text parses and converts to a C++ type,
 * read_value converts a Json already built, read_record fills a struct through a field table, and
 * write_compact and write_indented turn a Json back into text. Most checks pin the exact error
 * string as well as the failure, so any change to the wording of a rejection shows up here.
 * Parsing also enforces a nesting limit, MAX_NESTING_DEPTH, which it checks before it builds any
 * value.
 */
#include "json/json.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary::json {
namespace {

// A null error means only the rejection is checked and its wording is left free, as for "-0" and
// the 23-digit integer.
struct U32Case {
  const char* text;
  std::optional<std::uint32_t> value;  // none: rejected
  const char* error;                   // expected description, when rejected and worth pinning
};

// A u32 accepts only integer tokens. "4.0" and "1e2" are refused as floating point even though
// their values are whole, and "1e2" is reported as `100.0`, the parsed number rather than the
// text. Surrounding JSON white space, including CR, LF and tab, is accepted.
TEST(ReadU32, AcceptsOnlyPlainIntegersInRange) {
  const U32Case cases[] = {
      {"0", 0u, nullptr},
      {"4294967295", 4294967295u, nullptr},
      {"  16\r\n\t", 16u, nullptr},
      {"4294967296", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {"-1", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {"-0", std::nullopt, nullptr},
      {"4.5", std::nullopt, "invalid type: floating point `4.5`, expected u32"},
      {"4.0", std::nullopt, "invalid type: floating point `4.0`, expected u32"},
      {"1e2", std::nullopt, "invalid type: floating point `100.0`, expected u32"},
      {"\"16\"", std::nullopt, "invalid type: string \"16\", expected u32"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected u32"},
      {"null", std::nullopt, "invalid type: null, expected u32"},
      {"[1]", std::nullopt, "invalid type: sequence, expected u32"},
      {"99999999999999999999999", std::nullopt, nullptr},
      {"1e400", std::nullopt, "number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_text<std::uint32_t>(c.text);
    // ASSERT_EQ ends the whole test at the first case whose acceptance is wrong. It streams the
    // error text so that the failure shows why the case was refused.
    ASSERT_EQ(r.ok(), c.value.has_value()) << (r.ok() ? "" : r.error());
    if (c.value) {
      EXPECT_EQ(*r, *c.value);
    } else if (c.error) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ReadU32, ParsedValuesFollowTheSameRules) {
  // The range check follows the target type: 256 fits a Json integer but not a u8, and the message
  // names u8. A negative value built in code is refused just like "-1" in text.
  EXPECT_EQ(*read_value<std::uint32_t>(Json(7)), 7u);  // a signed integer built in code
  EXPECT_FALSE(read_value<std::uint32_t>(Json(-7)).ok());
  EXPECT_EQ(read_value<std::uint32_t>(Json::parse("4.5")).error(), "invalid type: floating point `4.5`, expected u32");
  EXPECT_EQ(read_value<std::uint8_t>(Json(256)).error(), "invalid value: integer `256`, expected u8");
}

TEST(ReadText, OneValueWithOnlyJsonWhiteSpaceAround) {
  EXPECT_TRUE(read_text<bool>(" \t\r\ntrue \n").ok());
  // Each of these fails: empty or blank text, a byte-order mark, a second value or junk after the
  // first, vertical tab and no-break space (JSON white space is only space, tab, CR and LF), an
  // unclosed object, a trailing comma, and invalid UTF-8 inside a string.
  for (const char* bad : {"", "   ", "\xEF\xBB\xBFtrue", "true false", "true x", "\x0Btrue", "\xC2\xA0true", "{\"a\":1",
                          "[1,]", "\"\xFF\""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_text(bad).ok());
  }
}

TEST(ReadText, NestingDeeperThanAnyRecordIsRefusedBeforeAnythingIsBuilt) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Exactly MAX_NESTING_DEPTH levels still parse. Reading them as strings fails only because the
  // items are arrays.
  auto deepest = parse_text(nested(MAX_NESTING_DEPTH));
  ASSERT_TRUE(deepest.ok());
  EXPECT_FALSE(read_value<std::vector<std::string>>(*deepest).ok());
  EXPECT_EQ(parse_text(nested(MAX_NESTING_DEPTH + 1)).error(), "nesting deeper than 128 levels at line 1, column 129");
  EXPECT_EQ(parse_text("{\"a\":\n" + std::string(200, '{')).error(),
            "nesting deeper than 128 levels at line 2, column 128");
  // Tens of millions of brackets: refused at the first one too many, not after building them all.
  EXPECT_FALSE(parse_text(std::string(64'000'000, '[')).ok());
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_TRUE(parse_text("[\"\\\"" + std::string(1000, '[') + "\"]").ok());
}

TEST(ReadOptionalAndLists, NullOnlyWhereAllowed) {
  // Optional adds only null as a valid input. A non-null value must still meet the inner type's
  // rules, so 1.5 is refused for optional<u32>.
  EXPECT_EQ(*read_text<std::optional<std::string>>("null"), std::nullopt);
  EXPECT_EQ(**read_text<std::optional<std::string>>("\"x\""), "x");
  EXPECT_EQ(read_text<std::string>("null").error(), "invalid type: null, expected a string");
  EXPECT_EQ(*read_text<std::optional<std::uint32_t>>("null"), std::nullopt);
  EXPECT_FALSE(read_text<std::optional<std::uint32_t>>("1.5").ok());

  EXPECT_EQ(*read_text<std::vector<std::string>>("[\"a\",\"b\"]"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(read_text<std::vector<std::string>>("[]")->empty());
  // A bad element reports the element's own expected type. An object where a list is wanted is
  // named "map".
  EXPECT_EQ(read_text<std::vector<std::string>>("[\"a\",1]").error(), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_text<std::vector<std::string>>("{}").error(), "invalid type: map, expected a sequence");
}

// A small record with two required fields and one optional one.
struct Sample {
  std::uint32_t size = 0;
  std::string name;
  bool flag = true;
};
// The bool in each entry marks the field as required. Positions in the array form follow the order
// of this table, so the third element sets flag.
constexpr std::array<Field<Sample>, 3> kSampleFields{
    field<Sample, &Sample::size>("size", true),
    field<Sample, &Sample::name>("name", true),
    field<Sample, &Sample::flag>("flag", false),
};
// Parse errors and record errors both come back as Err. "Sample" is the name that read_record uses
// in its messages, such as "expected struct Sample".
ReadResult<Sample> read_sample(std::string_view text) {
  auto v = parse_text(text);
  if (!v) return Err(v.error());
  Sample s;
  auto r = read_record<Sample>(*v, "Sample", kSampleFields, 2, s);
  if (!r) return Err(r.error());
  return s;
}

TEST(ReadRecord, ObjectForm) {
  // Unknown keys are skipped together with their nested values, and flag keeps its default of true
  // when absent.
  auto s = read_sample(R"({"name":"a","size":3,"extra":{"deep":[1,{"x":null}]}})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->size, 3u);
  EXPECT_EQ(s->name, "a");
  EXPECT_TRUE(s->flag);

  EXPECT_EQ(read_sample(R"({"size":3})").error(), "missing field `name`");
  // Keys match case-sensitively, so "Size" does not satisfy size.
  EXPECT_EQ(read_sample(R"({"Size":3,"name":"a"})").error(), "missing field `size`");
  EXPECT_EQ(read_sample(R"({"size":3,"name":"a","name":"a"})").error(), "duplicate field `name`");
  // A key repeated inside a skipped value is none of the record's business.
  EXPECT_TRUE(read_sample(R"({"size":3,"name":"a","x":{"k":1,"k":2}})").ok());
  // A null in an optional field is not treated as absent; it must still be a boolean.
  EXPECT_EQ(read_sample(R"({"size":3,"name":"a","flag":null})").error(), "invalid type: null, expected a boolean");
}

// In array form, two elements (the required ones) or three are accepted. The length errors name 3,
// the size of the field table.
TEST(ReadRecord, ArrayFormAndOtherTypes) {
  auto s = read_sample(R"([3,"a"])");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(s->flag);
  EXPECT_FALSE(read_sample(R"([3,"a",false])")->flag);
  EXPECT_EQ(read_sample("[3]").error(), "invalid length 1, expected struct Sample with 3 elements");
  EXPECT_EQ(read_sample(R"([3,"a",true,1])").error(), "invalid length 4, expected struct Sample with 3 elements");
  EXPECT_EQ(read_sample("\"x\"").error(), "invalid type: string \"x\", expected struct Sample");
  EXPECT_EQ(read_sample("null").error(), "invalid type: null, expected struct Sample");
}

TEST(Write, CompactAndIndentedForms) {
  // Keys are written in insertion order, not sorted.
  Json v = Json::object();
  v["text"] = "a\"b\\c/\b\t\n\f\r\x01\x1f日本";
  v["list"] = Json::array({1, Json::array({2, 3})});
  v["empty"] = Json::array();
  v["none"] = nullptr;
  v["yes"] = true;
  EXPECT_EQ(*write_compact(v),
            "{\"text\":\"a\\\"b\\\\c/\\b\\t\\n\\f\\r\\u0001\\u001f日本\",\"list\":[1,[2,3]],\"empty\":[],"
            "\"none\":null,\"yes\":true}");
  // The indented form uses two spaces per level and ": " after each key. An empty array stays "[]"
  // on one line.
  EXPECT_EQ(*write_indented(v),
            "{\n"
            "  \"text\": \"a\\\"b\\\\c/\\b\\t\\n\\f\\r\\u0001\\u001f日本\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    [\n"
            "      2,\n"
            "      3\n"
            "    ]\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"none\": null,\n"
            "  \"yes\": true\n"
            "}");
}

// Both writers refuse a string with invalid UTF-8 instead of emitting it: a lone 0xFF, or a
// two-byte lead 0xC3 with nothing after it inside an array.
TEST(Write, TextThatIsNotUtf8IsAnError) {
  EXPECT_FALSE(write_compact(Json("\xFF")).ok());
  EXPECT_FALSE(write_indented(Json::array({"ok", "\xC3"})).ok());
}

}  // namespace
}  // namespace tessary::json
