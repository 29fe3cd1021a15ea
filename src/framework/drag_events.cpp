#include "framework/drag_events.h"

#include "framework/command_call.h"
#include "json/json.h"
#include "platform/utf8.h"

namespace tessary::framework {

namespace {

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }

}  // namespace

std::string drag_paths_payload(const std::vector<std::string>& paths, int x, int y) {
  Json list = Json::array();
  for (const std::string& p : paths) list.push_back(platform::utf8_lossy(p));
  // Every text is valid UTF-8 now, so the payload always has a compact form.
  return json::write_compact(Json{{"paths", std::move(list)}, {"position", position(x, y)}}).value();
}

std::string drag_position_payload(int x, int y) {
  return json::write_compact(Json{{"position", position(x, y)}}).value();
}

}  // namespace tessary::framework
