#pragma once
// The event listeners of one window's page: `plugin:event|listen` adds one, `unlisten` removes it, and a
// new document starts without any. Each event reaches its listeners as scripts for the page.

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::framework {

struct Listener {
  std::string page;  // token of the page load that registered it
  std::string event;
  std::uint32_t id;
  std::uint64_t handler;
};

class EventListeners {
 public:
  // Registers a listener of `event` for the page load `page`; gives its event id, counted from 1 for
  // the window's whole life.
  std::uint32_t listen(const std::string& page, const std::string& event, std::uint64_t handler);
  // Removes the listener with that event id, if it listens to `event`.
  void unlisten(const std::string& event, std::uint64_t event_id);
  // The old page's handlers are gone with it.
  void clear();
  // The scripts that deliver `event` with its payload (compact JSON) to each of its listeners.
  std::vector<std::string> deliveries(const std::string& event, const std::string& payload_json) const;

 private:
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace tessary::framework
