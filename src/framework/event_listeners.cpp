/*
 * Keeps a page's listener records in registration order and turns an emitted event into one
 * delivery script per matching listener.
 */
#include "framework/event_listeners.h"

#include "framework/page_message.h"

namespace tessary::framework {

std::uint32_t EventListeners::listen(const std::string& page, const std::string& event, std::uint64_t handler) {
  // The counter survives clear(), so an id given to an old page's listener is never given again.
  std::uint32_t id = next_id_++;
  listeners_.push_back({page, event, id, handler});
  return id;
}

void EventListeners::unlisten(const std::string& event, std::uint64_t event_id) {
  // Only a listener matching both id and event is removed; an unknown id changes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

void EventListeners::clear() { listeners_.clear(); }

std::vector<std::string> EventListeners::deliveries(const std::string& event, const std::string& payload_json) const {
  std::vector<std::string> scripts;
  for (const Listener& l : listeners_)
    if (l.event == event) scripts.push_back(event_script(l.page, l.handler, event, l.id, payload_json));
  return scripts;
}

}  // namespace tessary::framework
