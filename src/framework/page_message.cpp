#include "framework/page_message.h"

#include <string>
#include <vector>

#include "json/json.h"
#include "platform/utf8.h"

namespace tessary::framework {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at text[i] (which holds the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = hex_value(text[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// The text with every escape of a lone surrogate inside a string (a high one not followed by the
// escape of a low one, or a low one alone) written as "\ufffd". `JSON.stringify` writes lone surrogates
// as such escapes, which the JSON reader refuses.
std::string without_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const int unit = escaped_unit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {  // not a surrogate, or another escape: kept as it is
      out += c;
      out += text[i + 1];
      ++i;
      continue;
    }
    const int low = unit <= 0xDBFF ? escaped_unit(text, i + 6) : -1;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 11;
    } else {
      out += "\\ufffd";
      i += 5;
    }
  }
  return out;
}

// Reads the top-level members "page", "id" and "cmd" of a message from the parser's events, whatever the
// rest holds. Builds nothing, so a message of any depth costs no more than one bit per level in the
// parser.
class CallScan {
 public:
  bool object = false;
  std::optional<std::string> page;
  std::optional<std::uint64_t> id;
  std::optional<std::string> cmd;
  bool cmd_seen = false;
  std::string error;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (at_member("id")) id = v;
    return value();
  }
  bool number_float(Json::number_float_t, const std::string&) { return value(); }
  bool string(std::string& v) {
    if (at_member("page")) page = v;
    if (at_member("cmd")) cmd = v;
    return value();
  }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(std::size_t) {
    if (depth_ == 0) object = true;
    return open();
  }
  bool key(std::string& k) {
    if (depth_ == 1) {
      key_ = k;
      awaiting_ = true;
      if (k == "id") id.reset();
      if (k == "page") page.reset();
      if (k == "cmd") {
        cmd.reset();
        cmd_seen = true;
      }
    }
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    const auto prefix_end = error.find("] ");
    if (!error.empty() && error.front() == '[' && prefix_end != std::string::npos) error.erase(0, prefix_end + 2);
    return false;
  }

 private:
  bool at_member(std::string_view name) const { return depth_ == 1 && awaiting_ && key_ == name; }
  bool value() {
    if (depth_ == 1) awaiting_ = false;
    return true;
  }
  bool open() {
    value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_;
  bool awaiting_ = false;
};

}  // namespace

std::string unreadable_message_text(std::string_view cmd, std::string_view reason) {
  std::string s = "invalid message for command `";
  s += cmd;
  s += "`: ";
  s += reason;
  return s;
}

namespace {

// The call of a message that has been read whole: nothing unless it is an object with a numeric id and a
// command name.
std::optional<PageMessage> as_call(Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto id = message.find("id");
  auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string())
    return std::nullopt;
  PageMessage out;
  out.id = id->get<std::uint64_t>();
  out.cmd = cmd->get<std::string>();
  auto page = message.find("page");
  if (page != message.end() && page->is_string()) out.page = page->get<std::string>();
  auto args = message.find("args");
  out.args = args == message.end() ? Json::object() : std::move(*args);
  return out;
}

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view raw) {
  // Nearly every message reads as it is, in one pass. Only one that does not is made readable by the
  // lossy rule and scanned for the call it names.
  if (!json::too_deep_at(raw, MAX_MESSAGE_DEPTH)) {
    Json message = Json::parse(raw, nullptr, false);
    if (!message.is_discarded()) {
      if (auto call = as_call(message)) return call;
    }
  }
  const std::string text = without_lone_surrogates(platform::utf8_lossy(raw));
  CallScan scan;
  bool read = false;
  try {
    read = Json::sax_parse(text, &scan, Json::input_format_t::json, true, false);
  } catch (const nlohmann::json::exception& ex) {  // the parser reports through the scan; kept as a guard
    scan.error = ex.what();
  }
  if (!scan.object || !scan.id) return std::nullopt;

  PageMessage out;
  out.id = *scan.id;
  out.page = scan.page.value_or(std::string());
  std::string reason;
  if (auto at = json::too_deep_at(text, MAX_MESSAGE_DEPTH)) {
    reason = "nesting deeper than " + std::to_string(MAX_MESSAGE_DEPTH) + " levels at " + *at;
  } else if (!read) {
    reason = scan.error.empty() ? std::string("not a JSON text") : scan.error;
  } else if (!scan.cmd) {
    reason = scan.cmd_seen ? "the command name is not a string" : "the message names no command";
  }
  if (!reason.empty()) {
    out.rejection = unreadable_message_text(scan.cmd.value_or(std::string()), reason);
    return out;
  }
  // The scan has read it whole, with its id and command name: it parses into a call, at most as deep as
  // allowed.
  Json message = Json::parse(text);
  return as_call(message);
}

std::string settle_script(const std::string& page, std::uint64_t id, const CommandReply& reply) {
  return "window.__tessaryIpc && window.__tessaryIpc.settle(" + json_string_lossy(page) + "," + std::to_string(id) +
         "," + (reply.ok ? "true" : "false") + "," + (reply.json.empty() ? std::string("null") : reply.json) + ");";
}

std::string event_script(const std::string& page, std::uint64_t handler, const std::string& event,
                         std::uint32_t event_id, const std::string& payload_json) {
  const std::string e = "{\"event\":" + json_string_lossy(event) + ",\"id\":" + std::to_string(event_id) +
                        ",\"payload\":" + payload_json + "}";
  return "window.__tessaryIpc && window.__tessaryIpc.event(" + json_string_lossy(page) + "," + std::to_string(handler) +
         "," + e + ");";
}

}  // namespace tessary::framework
