/*
 * Serialises the payload and emits it, turning a null handle or any exception into false.
 */
#include "framework/events.h"

namespace tessary::framework {

bool emit_event(const std::shared_ptr<EventEmitter>& app, const std::string& name, const Json& payload) {
  if (!app) return false;
  try {
    return app->emit(name, payload.dump());
  } catch (...) {
    return false;
  }
}

}  // namespace tessary::framework
