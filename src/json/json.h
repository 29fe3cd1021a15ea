#pragma once
// Strict typed reading of JSON and the exact writers used for replies and the settings file.
//
// Reading works the same on JSON text (`read_text`) and on a value that is already parsed
// (`read_value`): each type has a `Reader<T>` whose `read` gives the value or a description of the
// mismatch, worded like "invalid type: floating point `4.5`, expected u32". Records are read with
// `read_record`, which takes the object form (keys matched exactly, unknown keys skipped, a repeated key
// an error) and the array form (values in field order).
//
// Writing goes through `write_compact` (no white space) and `write_indented` (two spaces per level),
// keys in insertion order, UTF-8 as is, no line end after the last bracket.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tessary::json {

using Json = nlohmann::ordered_json;
using Error = std::string;

template <class T>
using ReadResult = Result<T, Error>;

// ---- descriptions of a mismatch -------------------------------------------------------------------

// What a value is, for error texts: null, boolean `true`, integer `5`, floating point `4.5`,
// string "abc", sequence, map.
std::string describe(const Json& value);
// "invalid type: <found>, expected <expected>"
Error invalid_type(const Json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
Error invalid_value(const Json& found, std::string_view expected);
// "invalid length <n>, expected <expected>"
Error invalid_length(std::size_t length, std::string_view expected);
// "missing field `key`"
Error missing_field(std::string_view key);
// "duplicate field `key`"
Error duplicate_field(std::string_view key);

// ---- typed readers --------------------------------------------------------------------------------

template <class T>
struct Reader;  // static ReadResult<T> read(const Json&)

template <class T>
ReadResult<T> read_value(const Json& value) {
  return Reader<T>::read(value);
}

// The deepest nesting of arrays and objects that `parse_text` accepts. The records read from text hold
// at most five levels (settings, palette list, palette, colour list, colour); the margin leaves room
// for values under keys that are skipped.
inline constexpr std::size_t MAX_NESTING_DEPTH = 128;

// Where the text first opens an array or object deeper than `limit` levels, as "line L, column C"
// (both from 1, columns in bytes); none when it never does. Brackets inside strings do not count. It
// reads the text only, so a text can be refused before anything is built from it.
std::optional<std::string> too_deep_at(std::string_view text, std::size_t limit);

// Parses JSON text strictly: exactly one value, with only space, tab, LF and CR around it (a byte-order
// mark or any trailing text is an error). Text nested deeper than MAX_NESTING_DEPTH is refused before
// anything is built. A key repeated inside an object is kept twice in the result, in order, so that
// `read_record` can report it; values parsed elsewhere simply never hold such keys.
ReadResult<Json> parse_text(std::string_view text);

template <class T>
ReadResult<T> read_text(std::string_view text) {
  auto parsed = parse_text(text);
  if (!parsed) return Err(std::move(parsed).error());
  return read_value<T>(*parsed);
}

namespace detail {
ReadResult<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected);

// An integer from 0 to the largest T; `expected` names the type in the error.
template <class T>
ReadResult<T> read_unsigned_as(const Json& value, std::string_view expected) {
  auto n = read_unsigned(value, std::numeric_limits<T>::max(), expected);
  if (!n) return Err(std::move(n).error());
  return static_cast<T>(*n);
}
}  // namespace detail

template <>
struct Reader<std::uint32_t> {
  static ReadResult<std::uint32_t> read(const Json& v) { return detail::read_unsigned_as<std::uint32_t>(v, "u32"); }
};

template <>
struct Reader<std::uint8_t> {
  static ReadResult<std::uint8_t> read(const Json& v) { return detail::read_unsigned_as<std::uint8_t>(v, "u8"); }
};

template <>
struct Reader<std::uint64_t> {
  static ReadResult<std::uint64_t> read(const Json& v) { return detail::read_unsigned_as<std::uint64_t>(v, "u64"); }
};

template <>
struct Reader<std::string> {
  static ReadResult<std::string> read(const Json& v) {
    if (!v.is_string()) return Err(invalid_type(v, "a string"));
    return v.get_ref<const std::string&>();
  }
};

template <>
struct Reader<bool> {
  static ReadResult<bool> read(const Json& v) {
    if (!v.is_boolean()) return Err(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

// null reads as none; anything else must read as T.
template <class T>
struct Reader<std::optional<T>> {
  static ReadResult<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Reader<T>::read(v);
    if (!inner) return Err(std::move(inner).error());
    return std::optional<T>{std::move(*inner)};
  }
};

// An array whose every element reads as T; one bad element rejects the whole list.
template <class T>
struct Reader<std::vector<T>> {
  static ReadResult<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return Err(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = Reader<T>::read(element);
      if (!item) return Err(std::move(item).error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// ---- records --------------------------------------------------------------------------------------

// One field of a record: its JSON key, whether the key must be given, and how its value is stored.
template <class T>
struct Field {
  std::string_view key;
  bool required;
  Status<Error> (*read)(const Json& value, T& into);
};

// Reads `value` into `into` field by field.
// - An object: keys compared exactly; a repeated known key is an error naming it; unknown keys are
//   skipped; a missing required key is an error naming it; fields not given keep what `into` holds.
// - An array: values in field order; fewer than `min_elements` or more than all fields is an error
//   expecting "struct <name> with <n> elements"; fields after the end keep what `into` holds.
// - Anything else: an error expecting "struct <name>".
template <class T>
Status<Error> read_record(const Json& value, std::string_view name, std::span<const Field<T>> fields,
                          std::size_t min_elements, T& into) {
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (seen[i]) return Err(duplicate_field(fields[i].key));
        seen[i] = true;
        auto r = fields[i].read(member, into);
        if (!r) return r;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) return Err(missing_field(fields[i].key));
    return Ok;
  }
  if (value.is_array()) {
    const std::string expected = "struct " + std::string(name) + " with " + std::to_string(fields.size()) + " elements";
    if (value.size() < min_elements || value.size() > fields.size()) return Err(invalid_length(value.size(), expected));
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto r = fields[i].read(value[i], into);
      if (!r) return r;
    }
    return Ok;
  }
  return Err(invalid_type(value, "struct " + std::string(name)));
}

// A field reader that stores `Reader<M>::read(value)` into the member `P`.
template <auto P>
struct member_reader;
template <class T, class M, M T::*P>
struct member_reader<P> {
  static Status<Error> read(const Json& v, T& into) {
    auto r = Reader<M>::read(v);
    if (!r) return Err(std::move(r).error());
    into.*P = std::move(*r);
    return Ok;
  }
};

template <class T, auto P>
constexpr Field<T> field(std::string_view key, bool required) {
  return Field<T>{key, required, &member_reader<P>::read};
}

// ---- writers --------------------------------------------------------------------------------------

// Compact form: no white space anywhere. Fails only when a text is not valid UTF-8.
ReadResult<std::string> write_compact(const Json& value);
// Indented form: each key or element on its own line, two spaces per level, "key": value, empty lists
// as [] and no line end after the closing bracket. Fails only when a text is not valid UTF-8.
ReadResult<std::string> write_indented(const Json& value);

}  // namespace tessary::json
