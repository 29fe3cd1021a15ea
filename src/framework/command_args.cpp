/*
 * Builds the fixed English rejection texts used when reading command arguments, and works out
 * which name a call's command goes by in those texts; the header's argument readers nest these
 * texts into one message.
 */
#include "framework/command_args.h"

namespace tessary::framework {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += reason;
  return s;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s += command;
  s += " missing required key ";
  s += key;
  return s;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s += command;
  s += " expected a value for key ";
  s += key;
  s += " but the IPC call used a bytes payload";
  return s;
}

std::string command_not_found_text(std::string_view command) {
  std::string s = "Command ";
  s += command;
  s += " not found";
  return s;
}

// For example, "plugin:fs|read" gives "read". A "plugin:" name without a '|' gives an empty name,
// and any other name is returned unchanged.
std::string_view argument_command_name(std::string_view call_name) {
  if (call_name.substr(0, 7) != "plugin:") return call_name;
  const std::size_t bar = call_name.find('|');
  return bar == std::string_view::npos ? std::string_view() : call_name.substr(bar + 1);
}

}  // namespace tessary::framework
