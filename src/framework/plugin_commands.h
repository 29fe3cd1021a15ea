#pragma once
// The framework's own "plugin:" commands: events (listen, unlisten, emit, emit_to), the app queries,
// the native dialogs and the shell's open, each with strict checks of its arguments. `route_call`
// hands them the command's name after the "|".

#include <string>
#include <string_view>

#include "framework/command_call.h"
#include "framework/configuration.h"
#include "framework/window_host.h"

namespace tessary::framework {

void event_command(WindowHost& host, const std::string& page, const std::string& command, const CommandCall& call);
void dialog_command(WindowHost& host, const std::string& command, CommandCall call);
void shell_open(WindowHost& host, CommandCall call);
void app_command(const PackageDetails& package, const std::string& identifier, const std::string& command,
                 const CommandCall& call);

// Rejects a call of a command that this framework does not offer.
void not_available(const CommandCall& call);

// An event name has ASCII letters, digits and "-", "/", ":", "_" only, and at least one of them.
bool valid_event_name(std::string_view name);

// The shell may open web and mail addresses only: "http://", "https://", "mailto:" or "tel:", a word
// character (ASCII letter, digit or "_") and at least one more character; no control character (C0 with
// NUL, DEL, C1, U+2028, U+2029) anywhere in the address, so what is checked is all that is opened.
bool shell_address_allowed(std::string_view address);

}  // namespace tessary::framework
