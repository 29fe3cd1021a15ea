#pragma once
// The page's side of the window layer, free of GTK: reading one message of the bridge, the permission
// check, and the framework's own "plugin:" commands (events, dialogs, the shell, the app queries) with
// strict checks of their arguments. The GTK layer implements `WindowHost` for a window and hands every
// message here; the tests and the fuzzers bring hosts of their own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_call.h"
#include "framework/framework.h"

namespace tessary::framework {

// The deepest nesting of arrays and objects a message may have. The page's largest argument, a settings
// record, lies five levels inside the message's own two.
inline constexpr std::size_t MAX_MESSAGE_DEPTH = 64;

// One message of the bridge:
//   {"page": <token of the page load>, "id": <call id>, "cmd": <command name>, "args": <arguments>}
struct PageMessage {
  std::string page;
  std::uint64_t id = 0;
  std::string cmd;
  Json args;
};

// Nothing when the text is not such a message: not JSON, nested deeper than MAX_MESSAGE_DEPTH, or
// without a numeric id or a command name.
std::optional<PageMessage> parse_page_message(std::string_view text);

// Where `plugin:event|emit_to` sends an event. A plain text names a label of any kind.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;
  bool matches(std::string_view window_label) const;
};

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::string title;
  std::string default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  std::optional<MessageKind> kind;
  std::string ok_label;
  std::string cancel_label;
};

// What the framework's commands need of the window that a call came from.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual std::string label() const = 0;
  // True when the window shows a page of the program's own origin.
  virtual bool local_page() const = 0;
  // Registers a listener of `event` for the page load `page`; gives the listener's event id.
  virtual std::uint32_t listen(const std::string& page, const std::string& event, std::uint64_t handler) = 0;
  virtual void unlisten(const std::string& event, std::uint64_t event_id) = 0;
  // Sends the event to the listeners of every window that `target` names.
  virtual void emit(const EventTarget& target, const std::string& event, const std::string& payload_json) = 0;
  // Show a dialog and answer `call` once it is closed (open or save; ask, confirm or message).
  virtual void file_dialog(bool save, const FileDialogOptions& options, CommandCall call) = 0;
  virtual void message_dialog(const std::string& command, const MessageDialogOptions& options, CommandCall call) = 0;
  // Opens an address that `shell_address_allowed` admitted and answers `call`.
  virtual void open_address(const std::string& address, CommandCall call) = 0;
};

// The application's side of routing: its grants, its names, its extensions and the program's commands.
struct CallRouting {
  const RuntimeAuthority* authority = nullptr;
  const PackageDetails* package = nullptr;
  std::string identifier;
  std::vector<Extension> extensions;
  CommandHandler handler;
};

// Runs one call of the page: the permission check, then a framework command through `host`, or the
// program's handler; a name nobody takes is rejected as not found. Never throws: an exception from a
// command or the handler rejects the call, unless it was answered already.
void route_call(const CallRouting& routing, WindowHost& host, const std::string& page, CommandCall call) noexcept;

// The shell may open web and mail addresses only: "http://", "https://", "mailto:" or "tel:", a word
// character (ASCII letter, digit or "_") and at least one more character that is not a line break.
bool shell_address_allowed(std::string_view address);

}  // namespace tessary::framework
