#pragma once
// What the framework's own commands need of the window that a call came from. The GTK layer implements
// `WindowHost` for its windows; the tests and the fuzzers bring hosts of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_call.h"

namespace tessary::framework {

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

}  // namespace tessary::framework
