/*
 * Tests reading named arguments out of a command call and the rejection texts that result. Every
 * rejection starts with the argument's key and the command's name, followed by the reader's own
 * error or a framework text for a missing key or a bytes payload. Typed reads accept only values
 * that fit the target type exactly, and std::optional targets treat absence and null as empty.
 */
#include "framework/command_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using tessary::Err;
using tessary::Result;
using tessary::framework::CommandCall;
using tessary::framework::CommandReply;
using tessary::framework::Json;
using tessary::framework::read_command_argument;
using tessary::framework::read_optional_command_argument;

namespace {

// A custom reader: the text of its error is appended after the framework's prefix, as the cases
// below expect.
Result<std::string, std::string> read_text(const Json& j) {
  if (!j.is_string()) return Err(std::string("invalid type, expected a string"));
  return j.get<std::string>();
}

// Builds a call to open_folder whose reply callback discards the reply; the final flag marks the
// call as carrying a bytes payload, which has no keys to read.
CommandCall make(Json args, bool bytes = false) {
  return CommandCall(
      "open_folder", std::move(args), [](CommandReply) {}, nullptr, bytes);
}

}  // namespace

// A null for a required key reaches the reader rather than counting as missing, so it fails the
// reader's type check.
TEST(ReadCommandArgument, RejectionTexts) {
  struct Case {
    Json args;
    bool bytes;
    std::string expected;
  } cases[] = {
      {Json::object(), false,
       "invalid args `path` for command `open_folder`: command open_folder missing required key path"},
      {Json{{"path", nullptr}}, false,
       "invalid args `path` for command `open_folder`: invalid type, expected a string"},
      {Json{{"path", 3}}, false, "invalid args `path` for command `open_folder`: invalid type, expected a string"},
      {Json::object(), true,
       "invalid args `path` for command `open_folder`: command open_folder expected a value for key path but "
       "the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto r = read_command_argument(make(c.args, c.bytes), "path", read_text);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.expected);
  }
  // command_not_found_text keeps the name's case exactly as given.
  EXPECT_EQ(tessary::framework::command_not_found_text("Open_folder"), "Command Open_folder not found");
}

TEST(ReadCommandArgument, OptionalValueIsAbsentWhenMissingOrNull) {
  // An optional read treats a missing key and an explicit null alike, but a present value of the
  // wrong type still fails.
  for (Json args : {Json::object(), Json{{"path", nullptr}}}) {
    auto r = read_optional_command_argument(make(args), "path", read_text);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
  }
  auto given = read_optional_command_argument(make(Json{{"path", "a"}, {"other", 1}}), "path", read_text);
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(given->value(), "a");
  EXPECT_FALSE(read_optional_command_argument(make(Json{{"path", 1}}), "path", read_text).ok());
}

TEST(ReadCommandArgument, StrictTypedReaders) {
  // 4.5 is fractional, -1 negative and 4294967296 one past the largest uint32, so only ok reads as
  // a uint32.
  auto call = make(Json::parse(R"({"size":4.5,"neg":-1,"ok":4,"big":4294967296,"list":["a",1],"grid":null})"));
  EXPECT_FALSE(read_command_argument<std::uint32_t>(call, "size").ok());
  EXPECT_FALSE(read_command_argument<std::uint32_t>(call, "neg").ok());
  EXPECT_FALSE(read_command_argument<std::uint32_t>(call, "big").ok());
  EXPECT_EQ(*read_command_argument<std::uint32_t>(call, "ok"), 4u);
  // One element that is not a string fails the whole list.
  EXPECT_FALSE(read_command_argument<std::vector<std::string>>(call, "list").ok());
  // An optional uint32 reads null or absence as empty yet rejects 4.5, while the plain uint32 read
  // of an absent key reports the missing key.
  auto grid = read_command_argument<std::optional<std::uint32_t>>(call, "grid");
  ASSERT_TRUE(grid.ok());
  EXPECT_FALSE(grid->has_value());
  auto absent = read_command_argument<std::optional<std::uint32_t>>(call, "nothing");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(read_command_argument<std::optional<std::uint32_t>>(call, "size").ok());
  EXPECT_EQ(read_command_argument<std::uint32_t>(call, "nothing").error(),
            "invalid args `nothing` for command `open_folder`: command open_folder missing required key nothing");
}

// The framework's own commands are named by their command alone, as the page's callers know them.
TEST(ReadCommandArgument, FrameworkCommandsAreNamedAfterTheirPart) {
  // Only names starting with plugin: are cut after the first |; such a name without | gives an
  // empty command, and plugins|open, lacking the colon, stays whole.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"open_folder", "open_folder"},   {"plugin:event|emit_to", "emit_to"},
      {"plugin:dialog|open", "open"},   {"plugin:menu", ""},
      {"plugins|open", "plugins|open"},
  };
  for (const auto& [name, command] : names) EXPECT_EQ(tessary::framework::argument_command_name(name), command);
  // Built without the last two arguments, so not a bytes payload; the rejection names the command
  // as open, its part after the |.
  CommandCall call("plugin:shell|open", Json::object(), [](CommandReply) {});
  EXPECT_EQ(read_command_argument<std::string>(call, "path").error(),
            "invalid args `path` for command `open`: command open missing required key path");
}
