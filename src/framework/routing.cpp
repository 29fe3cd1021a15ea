/*
 * Routes one call from the page: permission check first, then the "plugin:" commands, then the
 * program's handler. `route_call` wraps this so no exception leaves it and any failure rejects an
 * unanswered call.
 */
#include "framework/routing.h"

#include <exception>
#include <utility>

#include "framework/command_args.h"
#include "framework/plugin_commands.h"

namespace tessary::framework {

namespace {

bool has_extension(const CallRouting& routing, std::string_view name) {
  for (const Extension& e : routing.extensions)
    if (e.name == name) return true;
  return false;
}

void route(const CallRouting& routing, WindowHost& host, const std::string& page, CommandCall call) {
  const std::string name = call.name();
  const std::string label = host.label();
  // The check runs before any dispatch, so a refused "plugin:" command never reaches the host or
  // the handler.
  if (auto rejection = routing.authority->check(name, label, label, host.local_page())) {
    call.reject_text(*rejection);
    return;
  }
  if (name.rfind("plugin:", 0) == 0) {
    // "plugin:dialog|open" gives part "dialog" and command "open". "plugin:app" has no bar, so its
    // command is "", which `app_command` answers as not available.
    const std::string rest = name.substr(7);
    const std::size_t bar = rest.find('|');
    const std::string part = rest.substr(0, bar);
    const std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    if (part == "event") return event_command(host, page, command, call);
    if (part == "app") return app_command(*routing.package, routing.identifier, command, call);
    // Dialog and shell commands answer only when the application lists that extension; otherwise
    // they fall through to `not_available`.
    if (part == "dialog" && has_extension(routing, "dialog")) return dialog_command(host, command, std::move(call));
    if (part == "shell" && has_extension(routing, "shell") && command == "open")
      return shell_open(host, std::move(call));
    return not_available(call);
  }
  const bool taken = routing.handler && routing.handler(call);
  // A handler may answer a call yet return false, so only an unanswered call is rejected as not
  // found.
  if (!taken && !call.answered()) call.reject_text(command_not_found_text(name));
}

}  // namespace

void route_call(const CallRouting& routing, WindowHost& host, const std::string& page, CommandCall call) noexcept {
  const CommandCall answer = call;  // shares the call's state, so it sees whether a reply went out
  auto fail = [&answer](std::string_view what) noexcept {
    // Building or sending the rejection may throw too. It is swallowed because an exception
    // leaving this noexcept function would end the program.
    try {
      if (!answer.answered()) answer.reject_text("Command " + answer.name() + " failed: " + std::string(what));
    } catch (...) {
    }
  };
  try {
    route(routing, host, page, std::move(call));
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (...) {
    fail("unknown error");
  }
}

}  // namespace tessary::framework
