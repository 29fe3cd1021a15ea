/*
 * Reads the arguments of the framework's own commands and carries each one out through a
 * `WindowHost`. The `Reader` specialisations turn JSON into `EventTarget`, `MessageKind`,
 * `DialogFilter` and `FileDialogOptions`, so `take_command_argument` can read them like any other
 * argument. Each command reads its arguments in a fixed order and stops at the first that fails;
 * only then does it reach the host or answer. The dialog and shell commands move the call to the
 * host, which answers it later. The event and app commands answer it at once.
 */
#include "framework/plugin_commands.h"

#include <optional>
#include <utility>

#include "framework/command_args.h"
#include "json/json.h"

namespace tessary::framework {

namespace {

// ASCII only, so a byte of a multi-byte UTF-8 character is never a word character. Used for event
// names and for the first character after a shell scheme.
bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Record fields that may be absent or null; a given value must read as the member's type.
template <auto P>
struct nullable_member;
// The specialisation takes the record type T and the member type M from the member pointer P, so
// one template serves every field.
template <class T, class M, M T::*P>
struct nullable_member<P> {
  static Status<json::Error> read(const Json& value, T& into) {
    auto r = json::read_value<std::optional<M>>(value);
    if (!r) return Err(std::move(r).error());
    // An absent or null value leaves the member as the record's default built it, for example
    // `directory` stays false.
    if (*r) into.*P = std::move(**r);
    return Ok;
  }
};

template <class T, auto P>
constexpr json::Field<T> nullable(std::string_view key) {
  return json::Field<T>{key, false, &nullable_member<P>::read};
}

}  // namespace
}  // namespace tessary::framework

// The arguments of the framework's commands, read strictly like every other command argument.
namespace tessary::json {

// A plain text names a label of any kind; otherwise {"kind": ..., "label": ...}.
template <>
struct Reader<framework::EventTarget> {
  static ReadResult<framework::EventTarget> read(const Json& value) {
    using framework::EventTarget;
    // "main" becomes {AnyLabel, "main"}.
    if (value.is_string()) return EventTarget{EventTarget::Kind::AnyLabel, value.get<std::string>()};
    if (!value.is_object()) return Err(invalid_type(value, "a label or an event target"));
    auto kind_it = value.find("kind");
    if (kind_it == value.end()) return Err(missing_field("kind"));
    auto kind = read_value<std::string>(*kind_it);
    if (!kind) return Err(std::move(kind).error());
    struct Variant {
      std::string_view name;
      EventTarget::Kind kind;
      bool labelled;
    };
    // Labelled variants need a "label" member; for Any and App a given "label" is not read. Kind
    // names are case-sensitive, so "window" is refused as an unknown variant.
    static constexpr Variant variants[] = {
        {"Any", EventTarget::Kind::Any, false},        {"AnyLabel", EventTarget::Kind::AnyLabel, true},
        {"App", EventTarget::Kind::App, false},        {"Window", EventTarget::Kind::Window, true},
        {"Webview", EventTarget::Kind::Webview, true}, {"WebviewWindow", EventTarget::Kind::WebviewWindow, true},
    };
    for (const Variant& v : variants) {
      if (v.name != *kind) continue;
      EventTarget target{v.kind, {}};
      if (v.labelled) {
        auto label_it = value.find("label");
        if (label_it == value.end()) return Err(missing_field("label"));
        auto label = read_value<std::string>(*label_it);
        if (!label) return Err(std::move(label).error());
        target.label = std::move(label).value();
      }
      return target;
    }
    return Err("unknown variant `" + *kind +
               "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  }
};

template <>
struct Reader<framework::MessageKind> {
  static ReadResult<framework::MessageKind> read(const Json& value) {
    using framework::MessageKind;
    auto kind = read_value<std::string>(value);
    if (!kind) return Err(std::move(kind).error());
    // Only these lowercase names are accepted; "Info" is refused.
    if (*kind == "info") return MessageKind::Info;
    if (*kind == "warning") return MessageKind::Warning;
    if (*kind == "error") return MessageKind::Error;
    return Err("unknown variant `" + *kind + "`, expected one of `info`, `warning`, `error`");
  }
};

template <>
struct Reader<framework::DialogFilter> {
  static ReadResult<framework::DialogFilter> read(const Json& value) {
    using framework::DialogFilter;
    static constexpr Field<DialogFilter> fields[] = {
        field<DialogFilter, &DialogFilter::name>("name", true),
        field<DialogFilter, &DialogFilter::extensions>("extensions", true),
    };
    DialogFilter filter;
    auto r = read_record<DialogFilter>(value, "DialogFilter", fields, 2, filter);
    if (!r) return Err(std::move(r).error());
    return filter;
  }
};

template <>
struct Reader<framework::FileDialogOptions> {
  static ReadResult<framework::FileDialogOptions> read(const Json& value) {
    using framework::FileDialogOptions;
    using framework::nullable;
    static constexpr Field<FileDialogOptions> fields[] = {
        nullable<FileDialogOptions, &FileDialogOptions::title>("title"),
        nullable<FileDialogOptions, &FileDialogOptions::default_path>("defaultPath"),
        nullable<FileDialogOptions, &FileDialogOptions::directory>("directory"),
        nullable<FileDialogOptions, &FileDialogOptions::multiple>("multiple"),
        nullable<FileDialogOptions, &FileDialogOptions::filters>("filters"),
    };
    // Every member is nullable, so {} and a record of nulls both give the default options.
    FileDialogOptions options;
    auto r = read_record<FileDialogOptions>(value, "DialogOptions", fields, 0, options);
    if (!r) return Err(std::move(r).error());
    return options;
  }
};

}  // namespace tessary::json

namespace tessary::framework {

namespace {

// The argument "event", which must be a valid event name.
bool take_event_name(const CommandCall& call, std::string& event) {
  // A failed read ends the command here, with nothing more sent from this function.
  if (!take_command_argument(call, "event", event)) return false;
  if (valid_event_name(event)) return true;
  // Read first, checked second: "a b" or "" passes as a string but is then refused by
  // `valid_event_name`.
  call.reject_text(invalid_args_text(argument_command_name(call.name()), "event",
                                     "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  return false;
}

}  // namespace

void event_command(WindowHost& host, const std::string& page, const std::string& command, const CommandCall& call) {
  if (command == "listen") {
    std::string event;
    std::optional<EventTarget> target;  // which sources to hear; every event reaches the page here
    std::uint64_t handler = 0;
    // The event name is read and checked first, so a bad name rejects the call before the target
    // or handler is looked at.
    if (!take_event_name(call, event) || !take_command_argument(call, "target", target) ||
        !take_command_argument(call, "handler", handler))
      return;
    // The call resolves with the event id that the host gave the new listener.
    reply_to_command(call, host.listen(page, event, handler));
  } else if (command == "unlisten") {
    std::string event;
    std::uint64_t id = 0;
    // The name is not checked against `valid_event_name` here; any string is handed to the host.
    if (!take_command_argument(call, "event", event) || !take_command_argument(call, "eventId", id)) return;
    host.unlisten(event, id);
    reply_to_command(call, nullptr);
  } else if (command == "emit" || command == "emit_to") {
    std::string event;
    if (!take_event_name(call, event)) return;
    // Plain `emit` keeps the default Kind::Any, which `matches` accepts for every window.
    EventTarget target;
    if (command == "emit_to" && !take_command_argument(call, "target", target)) return;
    auto payload = call.args().find("payload");
    // A missing payload is sent as null. If writing fails, the call is rejected with the writer's
    // error and nothing is emitted.
    auto payload_json = json::write_compact(payload == call.args().end() ? Json(nullptr) : *payload);
    if (!payload_json.ok()) return call.reject_text(payload_json.error());
    host.emit(target, event, *payload_json);
    reply_to_command(call, nullptr);
  } else {
    not_available(call);
  }
}

void dialog_command(WindowHost& host, const std::string& command, CommandCall call) {
  if (command == "open" || command == "save") {
    std::optional<FileDialogOptions> options;
    if (!take_command_argument(call, "options", options)) return;
    // An absent or null "options" gives the default options.
    FileDialogOptions chosen = options.value_or(FileDialogOptions{});
    // A save dialog picks one file, so the directory and multiple flags are cleared whatever the
    // page asked.
    if (command == "save") chosen.directory = chosen.multiple = false;
    // The host owns the call from here and answers it when the dialog closes.
    host.file_dialog(command == "save", chosen, std::move(call));
  } else if (command == "ask" || command == "confirm" || command == "message") {
    MessageDialogOptions options;
    std::optional<std::string> title, ok, cancel;
    // "message" must be present as a string, while title, kind and the two labels may be absent;
    // absent texts become "".
    if (!take_command_argument(call, "message", options.message) || !take_command_argument(call, "title", title) ||
        !take_command_argument(call, "kind", options.kind) || !take_command_argument(call, "okLabel", ok) ||
        !take_command_argument(call, "cancelLabel", cancel))
      return;
    options.title = title.value_or("");
    options.ok_label = ok.value_or("");
    options.cancel_label = cancel.value_or("");
    host.message_dialog(command, options, std::move(call));
  } else {
    not_available(call);
  }
}

void shell_open(WindowHost& host, CommandCall call) {
  std::string path;
  std::optional<std::string> with;
  if (!take_command_argument(call, "path", path) || !take_command_argument(call, "with", with)) return;
  // Any value of "with" refuses the call, before the address is even checked.
  if (with) return call.reject_text("plugin:shell|open: opening with a chosen program is not supported");
  if (!shell_address_allowed(path))
    return call.reject_text("plugin:shell|open: only http, https, mailto and tel addresses may be opened");
  host.open_address(path, std::move(call));
}

void app_command(const PackageDetails& p, const std::string& identifier, const std::string& command,
                 const CommandCall& call) {
  // Version parts are joined with dots: 1, 4, 0 gives "1.4.0".
  if (command == "name") return reply_to_command(call, p.name);
  if (command == "version")
    return reply_to_command(call, std::to_string(p.version.major) + "." + std::to_string(p.version.minor) + "." +
                                      std::to_string(p.version.patch));
  if (command == "identifier") return reply_to_command(call, identifier);
  not_available(call);
}

void not_available(const CommandCall& call) {
  call.reject_text("Command " + call.name() + " is not available in this window framework");
}

bool valid_event_name(std::string_view name) {
  // An empty name holds no allowed character and is refused.
  if (name.empty()) return false;
  for (char c : name)
    if (!is_word_character(c) && c != '-' && c != '/' && c != ':') return false;
  return true;
}

bool EventTarget::matches(std::string_view window_label) const {
  // Any and App match every window. The other kinds compare the label exactly, so AnyLabel "main"
  // and Window "main" match the same windows here.
  return kind == Kind::Any || kind == Kind::App || label == window_label;
}

namespace {

// True when the address holds a control character anywhere: C0 (NUL included), DEL, C1 (U+0080 to
// U+009F, two bytes in UTF-8) or the line and paragraph separators U+2028 and U+2029.
bool holds_control_character(std::string_view address) {
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (c < 0x20 || c == 0x7F) return true;
    const auto next = [&](std::size_t k) {
      // Past the end this gives 0, which lies in no range below, so a truncated sequence at the
      // end is not counted.
      return i + k < address.size() ? static_cast<unsigned char>(address[i + k]) : 0u;
    };
    // C2 80 to C2 9F is the UTF-8 form of U+0080 to U+009F; U+0085 is C2 85.
    if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return true;
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return true;
  }
  return false;
}

}  // namespace

bool shell_address_allowed(std::string_view address) {
  // Only the scheme the address starts with is tested, and its result is returned at once.
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (address.substr(0, scheme.size()) != scheme) continue;
    const std::size_t at = scheme.size();
    // At least two characters must follow the scheme, the first a word character: "tel:1" is
    // refused, "tel:12" allowed, "mailto:" followed by "@x" refused.
    return address.size() > at + 1 && is_word_character(address[at]) && !holds_control_character(address);
  }
  return false;
}

}  // namespace tessary::framework
