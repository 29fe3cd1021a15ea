/*
 * Tests the bridge between page and framework: parsing the page's message, then routing a command
 * through the ACL, the framework's event, dialog, shell and app commands, and the program's own
 * handler. The fixture builds a host that records each request and answers at once, plus grants
 * for the main window on a local page. The tests check exact rejection texts, that malformed
 * arguments are rejected before the host sees any request, and that exceptions from the host or
 * the handler come back as rejections.
 */
#include "framework/page_calls.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessary::framework {
namespace {

// A window that records what the framework's commands asked of it.
class FakeHost : public WindowHost {
 public:
  // Answered by local_page; false makes the grants, which need a local page, stop matching.
  bool local = true;
  // Makes emit throw, so a test can check that the exception turns into a rejection.
  bool throw_on_emit = false;
  std::vector<std::string> events;  // what reached the window, one line each
  FileDialogOptions file_options;
  MessageDialogOptions message_options;

  std::string label() const override { return "main"; }
  bool local_page() const override { return local; }
  // The fixed id 7 differs from any handler the tests send, so the reply shows which value was
  // returned.
  std::uint32_t listen(const std::string& page, const std::string& event, std::uint64_t handler) override {
    events.push_back("listen " + page + " " + event + " " + std::to_string(handler));
    return 7;
  }
  void unlisten(const std::string& event, std::uint64_t id) override {
    events.push_back("unlisten " + event + " " + std::to_string(id));
  }
  // Records whether the target reaches main and other, which shows how a target argument was
  // parsed.
  void emit(const EventTarget& target, const std::string& event, const std::string& payload) override {
    if (throw_on_emit) throw std::runtime_error("emit broke");
    events.push_back("emit " + event + " " + payload + " to main: " + (target.matches("main") ? "yes" : "no") +
                     ", to other: " + (target.matches("other") ? "yes" : "no"));
  }
  // Keeps the options for inspection and resolves at once, as the fixture's call requires.
  void file_dialog(bool save, const FileDialogOptions& options, CommandCall call) override {
    events.push_back(save ? "save dialog" : "open dialog");
    file_options = options;
    call.resolve("null");
  }
  void message_dialog(const std::string& command, const MessageDialogOptions& options, CommandCall call) override {
    events.push_back(command + " dialog");
    message_options = options;
    call.resolve("true");
  }
  // Records only the address; the shell command has already passed its own address check to get
  // here.
  void open_address(const std::string& address, CommandCall call) override {
    events.push_back("open " + address);
    call.resolve("null");
  }
};

class PageCallsTest : public ::testing::Test {
 protected:
  PageCallsTest() {
    const CommandGrant main_local{true, {"main"}, {}, std::nullopt};
    // Every key gets the same grant for label main on a local page; plugin:fs|remove, absent here,
    // fails the ACL.
    for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
                            "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|ask", "plugin:dialog|confirm",
                            "plugin:dialog|message", "plugin:shell|open", "plugin:app|name", "plugin:app|version",
                            "plugin:menu|new"})
      authority.allowed[key] = {main_local};
    package.name = "Tessary";
    package.version = {1, 2, 3};
    // The routing holds pointers to authority and package, so these fixture members must stay
    // alive while it routes.
    routing.authority = &authority;
    routing.package = &package;
    routing.identifier = "com.example.tessary";
    routing.extensions = {dialog_extension(), shell_extension(), fs_extension()};
  }

  // Routes the call and gives its reply (ok, JSON text); the reply must come at once.
  CommandReply call(const std::string& name, Json args) {
    // The callback captures these locals by reference, so it must run before call returns; replied
    // catches a route that never answers.
    CommandReply got;
    bool replied = false;
    route_call(routing, host, "page-1", CommandCall(name, std::move(args), [&](CommandReply r) {
                 got = std::move(r);
                 replied = true;
               }));
    EXPECT_TRUE(replied) << name;
    return got;
  }
  std::string rejection(const std::string& name, Json args) {
    CommandReply r = call(name, std::move(args));
    EXPECT_FALSE(r.ok) << name << " answered " << r.json;
    // The rejection JSON is a string; parsing it gives the plain text, or an empty string after a
    // failed expectation.
    return r.ok ? std::string() : Json::parse(r.json).get<std::string>();
  }

  RuntimeAuthority authority;
  PackageDetails package;
  CallRouting routing;
  FakeHost host;
};

TEST(PageMessage, ReadsTheBridgesMessagesAndNothingElse) {
  // A message needs a non-negative integer id and a string cmd; page defaults to empty and args to
  // an empty object.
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

  // Nesting is capped at 64 levels counting the message object and the args object: 62 brackets
  // inside pass, one more array level fails.
  const std::string deepest = std::string(62, '[') + std::string(62, ']');  // 64 levels with the message's two
  EXPECT_TRUE(parse_page_message(R"({"id":1,"cmd":"x","args":{"a":)" + deepest + "}}"));
  // Brackets inside texts are not nesting.
  EXPECT_TRUE(parse_page_message(R"({"id":1,"cmd":"x","args":{"a":")" + std::string(100, '[') + R"("}})"));
  // Refused: not JSON, not an object, no id, an id that is negative, fractional or a string, a cmd
  // that is not a string or not UTF-8, 65 levels of nesting, and a million unclosed brackets.
  for (const std::string& text : {
           std::string("not json"), std::string("[1,2]"), std::string(R"({"cmd":"x"})"),
           std::string(R"({"id":-1,"cmd":"x"})"), std::string(R"({"id":1.5,"cmd":"x"})"),
           std::string(R"({"id":"1","cmd":"x"})"), std::string(R"({"id":1,"cmd":5})"),
           std::string("{\"id\":1,\"cmd\":\"\xff\"}"),
           R"({"id":1,"cmd":"x","args":{"a":[)" + deepest + "]}}",
           std::string(1'000'000, '['),
       })
    EXPECT_FALSE(parse_page_message(text)) << text.substr(0, 60);
}

// Every framework command answers an argument of the wrong type or value with the framework's
// rejection, and none throws.
TEST_F(PageCallsTest, WrongArgumentsAreRejected) {
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  // Every text names the argument's key and the command's short name, then the reader's complaint
  // with the type or value found and the one expected.
  const Case cases[] = {
      {"plugin:event|emit_to", {{"event", "e"}, {"target", {{"kind", 5}}}},
       "invalid args `target` for command `emit_to`: invalid type: integer `5`, expected a string"},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", {{"kind", "Window"}}}},
       "invalid args `target` for command `emit_to`: missing field `label`"},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", {{"kind", "Nowhere"}}}},
       "invalid args `target` for command `emit_to`: unknown variant `Nowhere`, expected one of `Any`, `AnyLabel`, "
       "`App`, `Window`, `Webview`, `WebviewWindow`"},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", 3}},
       "invalid args `target` for command `emit_to`: invalid type: integer `3`, expected a label or an event target"},
      {"plugin:event|emit_to", {{"event", "e"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"plugin:event|emit", {{"event", Json::array()}},
       "invalid args `event` for command `emit`: invalid type: sequence, expected a string"},
      {"plugin:event|listen", {{"event", "no spaces"}, {"handler", 1}},
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
       "`:` and `_`."},
      {"plugin:event|listen", {{"event", "e"}, {"target", 5}, {"handler", 1}},
       "invalid args `target` for command `listen`: invalid type: integer `5`, expected a label or an event target"},
      {"plugin:event|listen", {{"event", "e"}, {"handler", -1}},
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u64"},
      {"plugin:event|listen", {{"event", "e"}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"plugin:event|unlisten", {{"event", "e"}, {"eventId", "1"}},
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u64"},
      {"plugin:dialog|open", {{"options", 5}},
       "invalid args `options` for command `open`: invalid type: integer `5`, expected struct DialogOptions"},
      {"plugin:dialog|open", {{"options", {{"multiple", "yes"}}}},
       "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean"},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", "png"}}}}}}},
       "invalid args `options` for command `open`: invalid type: string \"png\", expected a sequence"},
      {"plugin:dialog|save", {{"options", {{"defaultPath", Json::array()}}}},
       "invalid args `options` for command `save`: invalid type: sequence, expected a string"},
      {"plugin:dialog|ask", Json::object(), "invalid args `message` for command `ask`: command ask missing required key message"},
      {"plugin:dialog|confirm", {{"message", "m"}, {"title", 5}},
       "invalid args `title` for command `confirm`: invalid type: integer `5`, expected a string"},
      {"plugin:dialog|message", {{"message", "m"}, {"kind", "loud"}},
       "invalid args `kind` for command `message`: unknown variant `loud`, expected one of `info`, `warning`, `error`"},
      {"plugin:dialog|ask", {{"message", "m"}, {"okLabel", Json::object()}},
       "invalid args `okLabel` for command `ask`: invalid type: map, expected a string"},
      {"plugin:shell|open", {{"path", 5}}, "invalid args `path` for command `open`: invalid type: integer `5`, expected a string"},
      {"plugin:shell|open", {{"path", "https://example.com"}, {"with", 5}},
       "invalid args `with` for command `open`: invalid type: integer `5`, expected a string"},
  };
  // No case may reach the host: a rejected argument stops the call before any window request.
  for (const Case& c : cases) EXPECT_EQ(rejection(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  EXPECT_TRUE(host.events.empty());
}

TEST_F(PageCallsTest, GoodCallsReachTheWindow) {
  // The reply is the id the host returned, 7, not the handler 4 the page sent.
  CommandReply listened = call("plugin:event|listen", {{"event", "tessary://drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 4}});
  EXPECT_TRUE(listened.ok);
  EXPECT_EQ(listened.json, "7");
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "x"}, {"eventId", 7}}).ok);
  // A target of kind Any, or emit without a target, reaches both windows; a bare label string
  // reaches only that label, and kind Window with a label only that window; an absent payload is
  // sent as null.
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "a"}, {"payload", {{"n", 1}}}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"event", "b"}, {"target", "other"}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"event", "c"}, {"target", {{"kind", "Window"}, {"label", "main"}}}}).ok);
  EXPECT_EQ(host.events, (std::vector<std::string>{
                             "listen page-1 tessary://drag-drop 4",
                             "unlisten x 7",
                             "emit a {\"n\":1} to main: yes, to other: yes",
                             "emit b null to main: no, to other: yes",
                             "emit c null to main: yes, to other: no",
                         }));

  // A null defaultPath counts as absent; each filter carries a name and a list of extensions.
  EXPECT_TRUE(call("plugin:dialog|open", {{"options", {{"title", "t"}, {"multiple", true}, {"defaultPath", nullptr},
                                                        {"filters", {{{"name", "画像"}, {"extensions", {"png", "jpg"}}}}}}}})
                  .ok);
  EXPECT_EQ(host.file_options.title, "t");
  EXPECT_TRUE(host.file_options.multiple);
  ASSERT_EQ(host.file_options.filters.size(), 1u);
  EXPECT_EQ(host.file_options.filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  // For save, multiple and directory come out false even when the page asks for them.
  EXPECT_TRUE(call("plugin:dialog|save", {{"options", {{"multiple", true}, {"directory", true}}}}).ok);
  EXPECT_FALSE(host.file_options.multiple || host.file_options.directory);
  // The reply is whatever the host answered, here true; kind warning maps to MessageKind::Warning
  // and a null title is accepted.
  EXPECT_EQ(call("plugin:dialog|ask", {{"message", "m"}, {"kind", "warning"}, {"title", nullptr}}).json, "true");
  EXPECT_EQ(host.message_options.kind, MessageKind::Warning);
  EXPECT_TRUE(call("plugin:shell|open", {{"path", "https://example.com/"}, {"with", nullptr}}).ok);
  EXPECT_EQ(host.events.back(), "open https://example.com/");
  // The version comes from the package details, written as the JSON string "1.2.3".
  EXPECT_EQ(call("plugin:app|version", Json::object()).json, "\"1.2.3\"");
}

TEST_F(PageCallsTest, ChecksGrantsAndRoutesTheRestToTheProgram) {
  // A key without a grant fails the ACL; menu new, granted but not provided, gets its own text; a
  // granted shell open still checks the address itself.
  EXPECT_EQ(rejection("plugin:fs|remove", Json::object()), "Command plugin:fs|remove not allowed by ACL");
  EXPECT_EQ(rejection("plugin:menu|new", Json::object()), "Command plugin:menu|new is not available in this window framework");
  EXPECT_EQ(rejection("plugin:shell|open", {{"path", "file:///etc/passwd"}}),
            "plugin:shell|open: only http, https, mailto and tel addresses may be opened");
  // On a page that is not local the fixture's grants no longer match, so even listen is refused by
  // the ACL.
  host.local = false;
  EXPECT_EQ(rejection("plugin:event|listen", {{"event", "e"}, {"handler", 1}}),
            "Command plugin:event|listen not allowed by ACL");
  host.local = true;

  // With no handler set, a program command is not found rather than refused, since program
  // commands skip the ACL.
  EXPECT_EQ(rejection("convert_images", Json::object()), "Command convert_images not found");
  // The handler returns whether it took the call: false gives the not-found text, and an exception
  // becomes a failed rejection carrying its message.
  routing.handler = [](CommandCall c) {
    if (c.name() == "throws") throw std::runtime_error("boom");
    if (c.name() != "known") return false;
    c.resolve("42");
    return true;
  };
  EXPECT_EQ(call("known", Json::object()).json, "42");
  EXPECT_EQ(rejection("other", Json::object()), "Command other not found");
  EXPECT_EQ(rejection("throws", Json::object()), "Command throws failed: boom");
  // An exception from the host inside a framework command is reported the same way, with the
  // command's full name.
  host.throw_on_emit = true;
  EXPECT_EQ(rejection("plugin:event|emit", {{"event", "e"}}), "Command plugin:event|emit failed: emit broke");
}

TEST(ShellAddress, OnlyWebAndMailAddresses) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com", true}, {"http://ab", true},     {"mailto:me@example.com", true},
      {"tel:0123", true},            {"http://a", false},     {"https://.example.com", false},
      {"tel:+81", false},            {"HTTPS://example.com", false}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"https://a\nb", false}, {"https://ab\n", true},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(shell_address_allowed(address), allowed) << address;
  // Checked in one pass: an address of millions of characters costs no stack.
  EXPECT_TRUE(shell_address_allowed("https://" + std::string(20'000'000, 'a')));
}

}  // namespace
}  // namespace tessary::framework
