/*
 * Every dialog and address request on the fake is answered at once, so routing a call completes
 * before the fixture's call returns. The fixture grants a set of command keys to the window
 * labelled main on a local page and wires those grants, the package details and three extensions
 * into the routing. Tests flip local and throw_on_emit to reach the refusal and failure paths, and
 * read events, file_options and message_options to see what the commands passed on.
 */
#pragma once
// A window for the framework's commands that records what they asked of it, and a fixture that routes
// calls to it with a small set of grants.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/routing.h"

namespace tessary::framework::fakes {

// A window that records what the framework's commands asked of it.
class FakeHost : public WindowHost {
 public:
  // Answered by local_page; setting it false makes the fixture's grants stop matching, so granted
  // commands are refused.
  bool local = true;
  // Makes emit throw, so a test can see how the router reports an exception from the window.
  bool throw_on_emit = false;
  std::vector<std::string> events;  // what reached the window, one line each
  FileDialogOptions file_options;
  MessageDialogOptions message_options;

  std::string label() const override { return "main"; }
  bool local_page() const override { return local; }
  // Returns 7 whatever the handler, so a test can tell the listen reply apart from the handler id
  // it passed.
  std::uint32_t listen(const std::string& page, const std::string& event, std::uint64_t handler) override {
    events.push_back("listen " + page + " " + event + " " + std::to_string(handler));
    return 7;
  }
  void unlisten(const std::string& event, std::uint64_t id) override {
    events.push_back("unlisten " + event + " " + std::to_string(id));
  }
  void emit(const EventTarget& target, const std::string& event, const std::string& payload) override {
    if (throw_on_emit) throw std::runtime_error("emit broke");
    // Records whether the target would reach main and a window labelled other, showing how the
    // router built the target.
    events.push_back("emit " + event + " " + payload + " to main: " + (target.matches("main") ? "yes" : "no") +
                     ", to other: " + (target.matches("other") ? "yes" : "no"));
  }
  void file_dialog(bool save, const FileDialogOptions& options, CommandCall call) override {
    events.push_back(save ? "save dialog" : "open dialog");
    file_options = options;
    // Resolving at once keeps routing synchronous, which the fixture's call expects.
    call.resolve("null");
  }
  void message_dialog(const std::string& command, const MessageDialogOptions& options, CommandCall call) override {
    events.push_back(command + " dialog");
    message_options = options;
    // The ask and confirm tests read this true back as the reply's JSON.
    call.resolve("true");
  }
  void open_address(const std::string& address, CommandCall call) override {
    events.push_back("open " + address);
    call.resolve("null");
  }
};

class PageCallsTest : public ::testing::Test {
 protected:
  PageCallsTest() {
    // One grant for the label main serves every listed key; any other key fails the ACL check.
    const CommandGrant main_local{true, {"main"}, {}, std::nullopt};
    for (const char* key :
         {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
          "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|ask", "plugin:dialog|confirm",
          "plugin:dialog|message", "plugin:shell|open", "plugin:app|name", "plugin:app|version", "plugin:menu|new"})
      authority.allowed[key] = {main_local};
    package.name = "Tessary";
    package.version = {1, 2, 3};
    // The routing keeps pointers to these fixture members, which live exactly as long as the
    // routing itself.
    routing.authority = &authority;
    routing.package = &package;
    routing.identifier = "com.example.tessary";
    routing.extensions = {dialog_extension(), shell_extension(), fs_extension()};
  }

  // Routes the call and gives its reply (ok, JSON text); the reply must come at once.
  CommandReply call(const std::string& name, Json args) {
    // The callback captures these locals by reference, so it must run before call returns; replied
    // exposes a route that keeps the call without answering.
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
    // A rejection's JSON is a string; parsing it gives the plain text, and an accepted call yields
    // an empty string after the failed expectation.
    return r.ok ? std::string() : Json::parse(r.json).get<std::string>();
  }

  RuntimeAuthority authority;
  PackageDetails package;
  CallRouting routing;
  FakeHost host;
};

}  // namespace tessary::framework::fakes
