// A message of the page as the window layer reads it, then routed as the window routes it: the
// permission check and the framework's own "plugin:" commands, with a window that answers every dialog
// at once. Every message that reads as a call is answered exactly once, with JSON, and nothing throws.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/page_message.h"
#include "framework/plugin_commands.h"
#include "framework/routing.h"
#include "fuzz_support.h"

using namespace tessary::framework;

namespace {

// The window the router calls back. Dialogs and address opening resolve their call inside the
// callback with a fixed JSON answer, so the reply is counted by the time the count is checked.
class Host : public WindowHost {
 public:
  std::string label() const override { return "main"; }
  bool local_page() const override { return true; }
  std::uint32_t listen(const std::string&, const std::string&, std::uint64_t) override { return 1; }
  void unlisten(const std::string&, std::uint64_t) override {}
  // Every payload the router emits must parse as JSON.
  void emit(const EventTarget&, const std::string&, const std::string& payload) override {
    FUZZ_CHECK(!Json::parse(payload, nullptr, false).is_discarded());
  }
  void file_dialog(bool, const FileDialogOptions&, CommandCall call) override { call.resolve("null"); }
  void message_dialog(const std::string&, const MessageDialogOptions&, CommandCall call) override {
    call.resolve("false");
  }
  void open_address(const std::string& address, CommandCall call) override {
    // The router must hand over only addresses that shell_address_allowed accepts.
    FUZZ_CHECK(shell_address_allowed(address));
    call.resolve("null");
  }
};

RuntimeAuthority authority;
PackageDetails package;
CallRouting routing;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every plugin command listed gets this one grant, and the "main" in it is the label Host
  // reports.
  const CommandGrant main_local{true, {"main"}, {}, std::nullopt};
  for (const char* command :
       {"event|listen", "event|unlisten", "event|emit", "event|emit_to", "dialog|open", "dialog|save", "dialog|ask",
        "dialog|confirm", "dialog|message", "shell|open", "app|name", "app|version", "app|identifier", "window|title"})
    authority.allowed[std::string("plugin:") + command] = {main_local};
  package.name = "Tessary";
  // The routing points at the namespace-scope authority and package, which last for the whole run.
  routing.authority = &authority;
  routing.package = &package;
  routing.identifier = "com.example.fuzz";
  routing.extensions = {dialog_extension(), shell_extension(), fs_extension()};
  // The handler takes only "known_command", answering "true", and returns false for any other
  // name.
  routing.handler = [](CommandCall call) {
    if (call.name() != "known_command") return false;
    call.resolve("true");
    return true;
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto message = parse_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
  // Input that does not read as a message is skipped.
  if (!message) return 0;
  if (message->rejection) {
    // A rejection must itself be valid JSON once converted lossily.
    FUZZ_CHECK(!Json::parse(json_string_lossy(*message->rejection), nullptr, false).is_discarded());
    return 0;
  }
  int replies = 0;
  bool json = true;
  Host host;
  // The callback updates the local count and flag by reference; after routing there must be
  // exactly one reply and all of it JSON.
  route_call(routing, host, message->page, CommandCall(message->cmd, std::move(message->args), [&](CommandReply r) {
               ++replies;
               json = json && !Json::parse(r.json, nullptr, false).is_discarded();
             }));
  FUZZ_CHECK(replies == 1);
  FUZZ_CHECK(json);
  return 0;
}
