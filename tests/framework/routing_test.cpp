/*
 * Checks how route_call sends each command name, through the PageCallsTest fixture. A plugin: name
 * is checked against its grants first. A granted one runs only if the framework or one of its
 * extensions provides it. Every other name goes to the program's handler. Each refusal has its own
 * text: not allowed by ACL, not available in this window framework, not found, or failed followed
 * by the exception's message.
 */
#include "framework/routing.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "fake_window_host.h"

namespace tessary::framework {
namespace {

using fakes::PageCallsTest;

TEST_F(PageCallsTest, ChecksGrantsAndRoutesTheRestToTheProgram) {
  // Ungranted, unprovided and disallowed-argument cases each give a different refusal text.
  EXPECT_EQ(rejection("plugin:fs|remove", Json::object()), "Command plugin:fs|remove not allowed by ACL");
  EXPECT_EQ(rejection("plugin:menu|new", Json::object()),
            "Command plugin:menu|new is not available in this window framework");
  EXPECT_EQ(rejection("plugin:shell|open", {{"path", "file:///etc/passwd"}}),
            "plugin:shell|open: only http, https, mailto and tel addresses may be opened");
  // With host.local false, even the core event commands are refused by ACL. It is set back to true
  // so the later cases see the usual page.
  host.local = false;
  EXPECT_EQ(rejection("plugin:event|listen", {{"event", "e"}, {"handler", 1}}),
            "Command plugin:event|listen not allowed by ACL");
  host.local = true;

  // With no handler set yet, a program command is not found.
  EXPECT_EQ(rejection("convert_images", Json::object()), "Command convert_images not found");
  // The handler returns whether it took the call. An exception it throws becomes "failed: "
  // followed by the exception's text.
  routing.handler = [](CommandCall c) {
    if (c.name() == "throws") throw std::runtime_error("boom");
    if (c.name() != "known") return false;
    c.resolve("42");
    return true;
  };
  EXPECT_EQ(call("known", Json::object()).json, "42");
  EXPECT_EQ(rejection("other", Json::object()), "Command other not found");
  EXPECT_EQ(rejection("throws", Json::object()), "Command throws failed: boom");
  // A host that throws during emit gives the same kind of failed text as a throwing handler.
  host.throw_on_emit = true;
  EXPECT_EQ(rejection("plugin:event|emit", {{"event", "e"}}), "Command plugin:event|emit failed: emit broke");
}

// Where each kind of name goes, and the text of each refusal.
TEST_F(PageCallsTest, RoutesEveryNameToItsPlace) {
  // These grants pass the ACL, so their refusal becomes not available: a grant alone does not make
  // a command exist.
  authority.allowed["plugin:fs|exists"] = {CommandGrant{true, {"main"}, {}, std::nullopt}};
  authority.allowed["plugin:nothing|here"] = {CommandGrant{true, {"main"}, {}, std::nullopt}};
  routing.handler = [](CommandCall c) {
    if (c.name() != "load_settings") return false;
    c.resolve("{}");
    return true;
  };
  struct Case {
    const char* name;
    bool ok;
    const char* reply;  // the JSON of a result, or the text of a rejection
  };
  const Case cases[] = {
      {"plugin:app|name", true, "\"Tessary\""},
      {"plugin:app|identifier", false, "Command plugin:app|identifier not allowed by ACL"},  // not granted
      {"plugin:shell|execute", false, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:event", false, "Command plugin:event not allowed by ACL"},
      {"plugin:", false, "Command plugin: not allowed by ACL"},
      // Granted, but nothing here carries it out.
      {"plugin:fs|exists", false, "Command plugin:fs|exists is not available in this window framework"},
      {"plugin:nothing|here", false, "Command plugin:nothing|here is not available in this window framework"},
      // The program's own commands go to its handler unchecked; what it does not take is not found.
      {"load_settings", true, "{}"},
      {"convert_images", false, "Command convert_images not found"},
      {"Plugin:fs|remove", false, "Command Plugin:fs|remove not found"},
      {"", false, "Command  not found"},
  };
  for (const Case& c : cases) {
    CommandReply r = call(c.name, Json::object());
    EXPECT_EQ(r.ok, c.ok) << c.name;
    // A rejection arrives as a JSON string and is parsed before comparing; a result is compared as
    // raw JSON.
    EXPECT_EQ(r.ok ? r.json : Json::parse(r.json).get<std::string>(), c.reply) << c.name;
  }
}

TEST_F(PageCallsTest, DialogsAndTheShellNeedTheirExtension) {
  // Only the fs extension is loaded, so dialog and shell commands are unavailable even with valid
  // arguments.
  routing.extensions = {fs_extension()};
  EXPECT_EQ(rejection("plugin:dialog|open", Json::object()),
            "Command plugin:dialog|open is not available in this window framework");
  EXPECT_EQ(rejection("plugin:shell|open", {{"path", "https://example.com"}}),
            "Command plugin:shell|open is not available in this window framework");
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "e"}}).ok);  // the core's own commands need none
  EXPECT_TRUE(host.events.size() == 1 && host.events[0].rfind("emit e", 0) == 0);
}

// A handler that takes a call may answer it later, from any thread; one that declines after answering
// gets no second reply.
TEST_F(PageCallsTest, TheProgramsHandlerAnswersOnce) {
  std::optional<CommandCall> kept;
  // The call named later is kept and answered after route_call returns. Any other call is resolved
  // with 1, and the handler then returns false.
  routing.handler = [&kept](CommandCall c) {
    if (c.name() == "later") {
      kept = c;
      return true;
    }
    c.resolve("1");
    return false;
  };
  std::vector<CommandReply> replies;
  auto record = [&replies](CommandReply r) { replies.push_back(std::move(r)); };
  route_call(routing, host, "page-1", CommandCall("later", Json::object(), record));
  // Nothing has been answered yet: the kept call is still open.
  EXPECT_TRUE(replies.empty());
  ASSERT_TRUE(kept);
  kept->resolve("2");
  route_call(routing, host, "page-1", CommandCall("answered", Json::object(), record));
  // Exactly two replies: the deferred 2, then the 1. The false returned after resolving adds no
  // second reply.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].json, "2");
  EXPECT_EQ(replies[1].json, "1");
  EXPECT_TRUE(replies[1].ok);
}

}  // namespace
}  // namespace tessary::framework
