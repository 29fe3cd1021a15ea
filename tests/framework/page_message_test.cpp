#include "framework/page_message.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary::framework {
namespace {

TEST(PageMessage, ReadsTheBridgesMessages) {
  auto m = parse_page_message(R"({"page":"p1","id":3,"cmd":"plugin:event|listen","args":{"event":"e"}})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->rejection);
  EXPECT_EQ(m->page, "p1");
  EXPECT_EQ(m->id, 3u);
  EXPECT_EQ(m->cmd, "plugin:event|listen");
  EXPECT_EQ(m->args, Json({{"event", "e"}}));
  auto bare = parse_page_message(R"({"id":1,"cmd":"x"})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->rejection);
  EXPECT_EQ(bare->page, "");
  EXPECT_EQ(bare->args, Json::object());

  const std::string deepest = std::string(62, '[') + std::string(62, ']');  // 64 levels with the message's two
  auto deep = parse_page_message(R"({"id":1,"cmd":"x","args":{"a":)" + deepest + "}}");
  ASSERT_TRUE(deep);
  EXPECT_FALSE(deep->rejection);
  // Brackets inside texts are not nesting.
  auto brackets = parse_page_message(R"({"id":1,"cmd":"x","args":{"a":")" + std::string(100, '[') + R"("}})");
  ASSERT_TRUE(brackets);
  EXPECT_FALSE(brackets->rejection);
}

// Text the page can produce but UTF-8 cannot hold is read by the lossy rule, and the call goes on.
TEST(PageMessage, ReadsLoneSurrogatesAndBadBytesAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {R"("\ud800")", fffd},
      {R"("a\udbffb")", "a" + fffd + "b"},
      {R"("\udc00")", fffd},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},  // a lone high, then a pair
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},               // a pair stays what it is
      {R"("\\ud800")", "\\ud800"},                             // an escaped backslash, then text
      {R"("\u00e9\n")", "\xC3\xA9\n"},
      {"\"\xff\"", fffd},
  };
  for (const auto& [value, read] : cases) {
    auto m = parse_page_message(R"({"page":"p","id":2,"cmd":"x","args":{"path":)" + value + "}}");
    ASSERT_TRUE(m) << value;
    EXPECT_FALSE(m->rejection) << value << ": " << *m->rejection;
    EXPECT_EQ(m->args, Json({{"path", read}})) << value;
  }
  // Outside strings nothing is rewritten: a key is a string too.
  auto key = parse_page_message(R"({"id":2,"cmd":"x","args":{"\ud800":1}})");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->args, Json({{fffd, 1}}));
}

// A message that names its call gets an answer even when it cannot be read; only one that names none is
// dropped.
TEST(PageMessage, RejectsWhatNamesItsCallAndDropsTheRest) {
  const std::string levels65 = std::string(63, '[') + std::string(63, ']');  // 65 with the message's two
  const std::pair<std::string, std::string> rejected[] = {
      {R"({"page":"p","id":7,"cmd":"x","args":{"a":)" + levels65 + "}}",
       "invalid message for command `x`: nesting deeper than 64 levels at line 1, column 104"},
      {R"({"page":"p","id":7,"cmd":"x","args":{"a":)" + std::string(1'000'000, '['),
       "invalid message for command `x`: nesting deeper than 64 levels at line 1, column 104"},
      {R"({"page":"p","id":7,"cmd":"x","args":{"a":tru}})", ""},
      {R"({"page":"p","id":7,"cmd":"x","args":{"a":"\u12"}})", ""},
      {R"({"page":"p","id":7,"cmd":5})", "invalid message for command ``: the command name is not a string"},
      {R"({"page":"p","id":7})", "invalid message for command ``: the message names no command"},
      {R"({"args":{"a":[1,2]},"page":"p","cmd":"x","id":7} trailing)", ""},
  };
  for (const auto& [text, rejection] : rejected) {
    auto m = parse_page_message(text);
    ASSERT_TRUE(m) << text.substr(0, 60);
    ASSERT_TRUE(m->rejection) << text.substr(0, 60);
    EXPECT_EQ(m->page, "p");
    EXPECT_EQ(m->id, 7u);
    EXPECT_TRUE(m->cmd.empty());
    if (!rejection.empty()) {
      EXPECT_EQ(*m->rejection, rejection);
    } else {
      EXPECT_EQ(m->rejection->rfind("invalid message for command `", 0), 0u) << *m->rejection;
    }
  }
  for (const std::string& text : {
           std::string("not json"),
           std::string("[1,2]"),
           std::string(R"([{"id":1,"cmd":"x"}])"),
           std::string(R"({"cmd":"x"})"),
           std::string(R"({"id":-1,"cmd":"x"})"),
           std::string(R"({"id":1.5,"cmd":"x"})"),
           std::string(R"({"id":"1","cmd":"x"})"),
           std::string(R"({"a":{"id":1},"cmd":"x"})"),
           std::string(R"({"cmd":"x","args":)") + std::string(100, '[') + R"(],"id":1})",
           std::string(1'000'000, '['),
       })
    EXPECT_FALSE(parse_page_message(text)) << text.substr(0, 60);
}

// Answers go back as scripts that name the page load they belong to: the page's bridge drops a settle
// or an event whose token is not its own, so a reloaded page never sees its predecessor's replies.
TEST(PageScripts, CarryThePageTokenOfTheirCall) {
  EXPECT_EQ(settle_script("p1", 3, CommandReply{true, R"({"a":1})"}),
            R"(window.__tessaryIpc && window.__tessaryIpc.settle("p1",3,true,{"a":1});)");
  EXPECT_EQ(settle_script("p1", 4, CommandReply{false, R"("Command x not found")"}),
            R"(window.__tessaryIpc && window.__tessaryIpc.settle("p1",4,false,"Command x not found");)");
  EXPECT_EQ(settle_script("p1", 5, CommandReply{true, ""}),
            R"(window.__tessaryIpc && window.__tessaryIpc.settle("p1",5,true,null);)");
  // The token is written as a JSON string, whatever it holds.
  EXPECT_EQ(settle_script("a\"b</script>", 1, CommandReply{true, "null"}),
            R"(window.__tessaryIpc && window.__tessaryIpc.settle("a\"b</script>",1,true,null);)");
  EXPECT_EQ(
      event_script("p2", 9, "tessary://drag-drop", 4, R"({"paths":[]})"),
      R"(window.__tessaryIpc && window.__tessaryIpc.event("p2",9,{"event":"tessary://drag-drop","id":4,"payload":{"paths":[]}});)");
}

}  // namespace
}  // namespace tessary::framework
