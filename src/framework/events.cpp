#include "framework/events.h"

#include "json/json.h"

namespace tessary::framework {

bool emit_event(const std::shared_ptr<EventEmitter>& app, const std::string& name, const Json& payload) {
  if (!app) return false;
  auto text = json::write_compact(payload);
  if (!text.ok()) return false;
  try {
    return app->emit(name, *text);
  } catch (...) {
    return false;
  }
}

}  // namespace tessary::framework
