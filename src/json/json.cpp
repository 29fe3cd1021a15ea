/*
 * Turns JSON text into an ordered nlohmann value, formats the mismatch texts the typed readers
 * return, and wraps dump for the two writers. parse_text runs in a fixed order: it refuses a
 * byte-order mark, refuses text nested too deeply by scanning characters only, and only then
 * drives sax_parse with StrictBuilder. StrictBuilder keeps a stack of open containers and a
 * pointer to the object member awaiting its value, so repeated keys survive into the result.
 * Library exception texts lose their bracketed prefix before they reach callers.
 */
#include "json/json.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tessary::json {

namespace {

// nlohmann's exception texts start with "[json.exception.<kind>.<id>] "; the rest is the description.
std::string without_exception_prefix(const std::string& what) {
  // Only a text that starts with '[' and contains "] " is cut; any other text, including an empty
  // one, is returned whole.
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

// Builds a value from parser events. Unlike nlohmann's own builder it appends every member of an
// object, so a key given twice is still visible to the record readers.
class StrictBuilder {
 public:
  // The builder writes straight into the caller's Json, which must outlive the parse.
  explicit StrictBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  // The parser delivers non-negative integers through number_unsigned, so this is reached only for
  // negative values and "-0".
  bool number_integer(Json::number_integer_t v) {
    // Non-negative integers arrive as unsigned; a signed zero can only have been written "-0", which
    // is not an unsigned integer: keep it as the floating-point value it denotes.
    if (v == 0) return put(Json(-0.0));
    return put(Json(v));
  }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  // The new object is placed in its parent first and its address pushed after, so its members are
  // built in place. Only the container on top of the stack ever grows, so the addresses held below
  // it stay valid.
  bool start_object(std::size_t) {
    Json* made = place(Json::object());
    stack_.push_back(made);
    return true;
  }
  bool key(std::string& k) {
    // Appends to the object's underlying container instead of inserting by key, so {"a":1,"a":2}
    // keeps both members. pending_ then points at the new member's value, which the next place
    // call fills.
    auto& members = static_cast<Json::object_t::Container&>(stack_.back()->get_ref<Json::object_t&>());
    members.emplace_back(std::move(k), Json());
    pending_ = &members.back().second;
    return true;
  }
  // Pops without a check and relies on the parser's balanced start and end events.
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* made = place(Json::array());
    stack_.push_back(made);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  // Returning false stops the parse; sax_parse then returns false and parse_text reports error_.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = without_exception_prefix(ex.what());
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  // With no open container the value becomes the root. Inside an array it is appended. Otherwise
  // the top is an object, and the value fills the member that key just created. The address is
  // returned so that start_object and start_array can push it.
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = stack_.back();
    if (parent->is_array()) {
      auto& elements = parent->get_ref<Json::array_t&>();
      elements.push_back(std::move(v));
      return &elements.back();
    }
    *pending_ = std::move(v);
    return pending_;
  }

  Json& root_;
  std::vector<Json*> stack_;
  Json* pending_ = nullptr;
  std::string error_;
};

}  // namespace

std::optional<std::string> too_deep_at(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return "line " + std::to_string(line) + ", column " + std::to_string(column);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// NaN and infinities get their own texts here instead of going through dump. Strings are dumped
// with the replace handler, so bytes that are not UTF-8 cannot make an error text throw.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d < 0 ? "floating point `-inf`" : "floating point `inf`";
      return "floating point `" + value.dump() + "`";
    }
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "nothing";
}

Error invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

Error invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

Error missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

Error duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

namespace detail {

// With max 255, an unsigned 300 gives "invalid value: integer `300`, expected u8". A float, string
// or other value gives an invalid type error instead.
ReadResult<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    auto n = value.get<Json::number_unsigned_t>();
    if (n > max) return Err(invalid_value(value, expected));
    return static_cast<std::uint64_t>(n);
  }
  if (value.is_number_integer()) {
    // Built in code rather than parsed: a signed integer, accepted when it is not negative.
    auto n = value.get<Json::number_integer_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return Err(invalid_value(value, expected));
    return static_cast<std::uint64_t>(n);
  }
  return Err(invalid_type(value, expected));
}

}  // namespace detail

ReadResult<Json> parse_text(std::string_view text) {
  // The parser itself would skip a byte-order mark; the settings file must not start with one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    return Err(std::string("expected a JSON value at line 1, column 1, found a byte-order mark"));
  // The builder would otherwise hold every level in memory first, many bytes for each bracket.
  if (auto at = too_deep_at(text, MAX_NESTING_DEPTH))
    return Err("nesting deeper than " + std::to_string(MAX_NESTING_DEPTH) + " levels at " + *at);
  // The builder fills root in place; it is returned only when the parse succeeded.
  Json root;
  StrictBuilder builder(root);
  bool ok = false;
  try {
    // strict is true, so text after the single value makes the parse fail. Comments are not
    // ignored, so they are syntax errors.
    ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
  } catch (const nlohmann::json::exception& ex) {
    return Err(without_exception_prefix(ex.what()));
  }
  // Covers a false result that no parse_error event explained with a message.
  if (!ok) return Err(builder.error().empty() ? std::string("invalid JSON text") : builder.error());
  return root;
}

namespace {
// The strict handler throws on a string that is not UTF-8, and that exception becomes the error.
// ensure_ascii is false, so valid UTF-8 is written unescaped.
ReadResult<std::string> dump(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& ex) {
    return Err(without_exception_prefix(ex.what()));
  }
}
}  // namespace

ReadResult<std::string> write_compact(const Json& value) { return dump(value, -1); }

ReadResult<std::string> write_indented(const Json& value) { return dump(value, 2); }

}  // namespace tessary::json
