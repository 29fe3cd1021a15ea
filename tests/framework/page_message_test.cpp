#include "framework/page_message.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary::framework {
namespace {

TEST(PageMessage, ReadsTheBridgesMessagesAndNothingElse) {
  auto m = parse_page_message(R"({"page":"p1","id":3,"cmd":"plugin:event|listen","args":{"event":"e"}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->page, "p1");
  EXPECT_EQ(m->id, 3u);
  EXPECT_EQ(m->cmd, "plugin:event|listen");
  EXPECT_EQ(m->args, Json({{"event", "e"}}));
  auto bare = parse_page_message(R"({"id":1,"cmd":"x"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->page, "");
  EXPECT_EQ(bare->args, Json::object());

  const std::string deepest = std::string(62, '[') + std::string(62, ']');  // 64 levels with the message's two
  EXPECT_TRUE(parse_page_message(R"({"id":1,"cmd":"x","args":{"a":)" + deepest + "}}"));
  // Brackets inside texts are not nesting.
  EXPECT_TRUE(parse_page_message(R"({"id":1,"cmd":"x","args":{"a":")" + std::string(100, '[') + R"("}})"));
  for (const std::string& text : {
           std::string("not json"),
           std::string("[1,2]"),
           std::string(R"({"cmd":"x"})"),
           std::string(R"({"id":-1,"cmd":"x"})"),
           std::string(R"({"id":1.5,"cmd":"x"})"),
           std::string(R"({"id":"1","cmd":"x"})"),
           std::string(R"({"id":1,"cmd":5})"),
           std::string("{\"id\":1,\"cmd\":\"\xff\"}"),
           R"({"id":1,"cmd":"x","args":{"a":[)" + deepest + "]}}",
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
