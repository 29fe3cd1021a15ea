#pragma once
// Taking one argument of a command call out of its JSON arguments by key, with the framework's own
// English rejection texts. The value itself is checked by a strict reader passed in by the caller:
// a callable `Result<T, std::string>(const Json&)` whose error is the reader's description of the
// mismatch.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/command_call.h"
#include "json/json.h"
#include "platform/result.h"

namespace tessary::framework {

// "invalid args `KEY` for command `NAME`: REASON"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
// "command NAME missing required key KEY"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command NAME expected a value for key KEY but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);
// "Command NAME not found"
std::string command_not_found_text(std::string_view command);

namespace detail {
template <class R>
struct result_value;
template <class T, class E>
struct result_value<Result<T, E>> {
  using type = T;
};
}  // namespace detail

template <class Reader>
using argument_type_t = typename detail::result_value<std::decay_t<std::invoke_result_t<Reader, const Json&>>>::type;

// An argument of the JSON object `args` by key, for the command called `command` in the rejection
// texts. Required: a missing key rejects the call, and so does a value that the reader refuses (null
// included, unless the reader takes it). The error is the whole rejection text.
template <class Reader>
Result<argument_type_t<Reader>, std::string> read_argument(const Json& args, std::string_view command,
                                                           std::string_view key, Reader&& read) {
  auto it = args.find(std::string(key));
  if (it == args.end()) return Err(invalid_args_text(command, key, missing_key_text(command, key)));
  auto value = read(*it);
  if (!value.ok()) return Err(invalid_args_text(command, key, value.error()));
  return std::move(value).value();
}

// Optional: a missing key or a null value is absent; any other value must satisfy the reader.
template <class Reader>
Result<std::optional<argument_type_t<Reader>>, std::string> read_optional_argument(const Json& args,
                                                                                   std::string_view command,
                                                                                   std::string_view key,
                                                                                   Reader&& read) {
  using T = argument_type_t<Reader>;
  auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null()) return std::optional<T>();
  auto value = read(*it);
  if (!value.ok()) return Err(invalid_args_text(command, key, value.error()));
  return std::optional<T>(std::move(value).value());
}

// The name by which the rejection texts of a call name its command: a command of the program by its
// own name, a framework command "plugin:<part>|<command>" by the command after the "|".
std::string_view argument_command_name(std::string_view call_name);

// The same for an argument of a call, named as `argument_command_name` says; a call that carried raw
// bytes instead of JSON arguments has no arguments to read.
template <class Reader>
Result<argument_type_t<Reader>, std::string> read_command_argument(const CommandCall& call, std::string_view key,
                                                                   Reader&& read) {
  const std::string_view command = argument_command_name(call.name());
  if (call.bytes_payload()) return Err(invalid_args_text(command, key, bytes_payload_text(command, key)));
  return read_argument(call.args(), command, key, std::forward<Reader>(read));
}

template <class Reader>
Result<std::optional<argument_type_t<Reader>>, std::string> read_optional_command_argument(const CommandCall& call,
                                                                                           std::string_view key,
                                                                                           Reader&& read) {
  const std::string_view command = argument_command_name(call.name());
  if (call.bytes_payload()) return Err(invalid_args_text(command, key, bytes_payload_text(command, key)));
  return read_optional_argument(call.args(), command, key, std::forward<Reader>(read));
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
  using inner = T;
};
}  // namespace detail

// An argument of type T read with the strict JSON reader of T. For T = std::optional<U> a missing key
// or null is none; for every other T they reject the call.
template <class T>
Result<T, std::string> read_command_argument(const CommandCall& call, std::string_view key) {
  if constexpr (detail::is_optional<T>::value) {
    using U = typename detail::is_optional<T>::inner;
    return read_optional_command_argument(call, key, [](const Json& j) { return json::read_value<U>(j); });
  } else {
    return read_command_argument(call, key, [](const Json& j) { return json::read_value<T>(j); });
  }
}

// Reads the argument `key` of type T into `out`. On a missing or mistyped value the call is rejected
// with the rejection text and false is returned.
template <class T>
bool take_command_argument(const CommandCall& call, std::string_view key, T& out) {
  auto value = read_command_argument<T>(call, key);
  if (!value.ok()) {
    call.reject_text(value.error());
    return false;
  }
  out = std::move(value).value();
  return true;
}

}  // namespace tessary::framework
