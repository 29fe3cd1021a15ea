#include "framework/page_message.h"

#include "json/json.h"

namespace tessary::framework {

std::optional<PageMessage> parse_page_message(std::string_view text) {
  if (json::too_deep_at(text, MAX_MESSAGE_DEPTH)) return std::nullopt;
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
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
