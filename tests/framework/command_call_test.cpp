/*
 * Tests how a command call delivers its reply: once only, even across copies, with arguments that
 * are not an object read as an empty object and rejection texts written as JSON strings in valid
 * UTF-8.
 */
#include "framework/command_call.h"

#include <gtest/gtest.h>

#include <vector>

using tessary::framework::CommandCall;
using tessary::framework::CommandReply;
using tessary::framework::Json;

TEST(CommandCall, DeliversOnlyTheFirstReplyAcrossCopies) {
  std::vector<CommandReply> replies;
  CommandCall call("x", Json::object(), [&](CommandReply r) { replies.push_back(std::move(r)); });
  // Copies share the answered state, so the copy's reply blocks the later rejection through the
  // original.
  CommandCall copy = call;
  copy.resolve("null");
  call.reject_text("late");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].ok);
  EXPECT_EQ(replies[0].json, "null");
  EXPECT_TRUE(call.answered());
}

TEST(CommandCall, ArgumentsThatAreNotAnObjectReadAsEmptyObject) {
  // An array, though valid JSON, is replaced by an empty object, so readers of named keys see
  // every key as missing.
  CommandCall call("x", Json::array({1, 2}), [](CommandReply) {});
  EXPECT_TRUE(call.args().is_object());
  EXPECT_TRUE(call.args().empty());
}

TEST(CommandCall, RejectionTextIsAJsonString) {
  CommandReply got;
  CommandCall call("x", Json::object(), [&](CommandReply r) { got = std::move(r); });
  call.reject_text("無効なフォルダです");
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.json, "\"無効なフォルダです\"");
}

TEST(CommandCall, RejectionOfATextThatIsNotUtf8StillReachesThePage) {
  CommandReply got;
  CommandCall call("x", Json::object(), [&](CommandReply r) { got = std::move(r); });
  // Each invalid byte becomes U+FFFD, encoded EF BF BD, so the rejection still arrives as a valid
  // JSON string.
  call.reject_text("名前 \xff\xfe.png");
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.json, "\"名前 \xEF\xBF\xBD\xEF\xBF\xBD.png\"");
}

// A result is written exactly or not at all: a text that is not UTF-8 would reach the page altered, so
// the call is rejected with the writer's description instead.
TEST(CommandCall, ReplyWritesTheResultExactlyOrRejects) {
  struct Case {
    Json value;
    bool ok;
    std::string json;
  };
  // Index 4 is the 0xFF right after "bad "; that case turns into a rejection carrying the writer's
  // message as a JSON string.
  const Case cases[] = {
      {Json::array({"画像.png", 3, nullptr}), true, R"(["画像.png",3,null])"},
      {Json{{"a", {{"b", true}}}}, true, R"({"a":{"b":true}})"},
      {Json("bad \xff name"), false, "\"invalid UTF-8 byte at index 4: 0xFF\""},
  };
  for (const Case& c : cases) {
    CommandReply got;
    CommandCall call("x", Json::object(), [&](CommandReply r) { got = std::move(r); });
    tessary::framework::reply_to_command(call, c.value);
    EXPECT_EQ(got.ok, c.ok) << c.json;
    EXPECT_EQ(got.json, c.json);
  }
}
