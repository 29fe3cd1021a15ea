#pragma once
// Calling commands through the dispatcher as the window does, with a fake emitter that records events.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "framework/command_call.h"

namespace call_support {

using tessary::framework::CommandCall;
using tessary::framework::CommandReply;
using tessary::framework::Json;

struct Event {
  std::string name;
  Json payload;
};

class RecordingEmitter : public tessary::framework::EventEmitter {
 public:
  // Runs on the job's thread right after an event was recorded, with the event's index.
  std::function<void(const Event&, std::size_t)> on_event;

  bool emit(const std::string& name, const std::string& payload_json) override {
    Event e{name, Json::parse(payload_json)};
    std::size_t index;
    {
      std::lock_guard lock(m_);
      events_.push_back(e);
      index = events_.size() - 1;
    }
    if (on_event) on_event(e, index);
    return true;
  }
  std::vector<Event> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  // The `current` values of the progress events.
  std::vector<std::uint32_t> currents() const {
    std::vector<std::uint32_t> out;
    for (const auto& e : events()) out.push_back(e.payload.at("current").get<std::uint32_t>());
    return out;
  }

 private:
  mutable std::mutex m_;
  std::vector<Event> events_;
};

struct Outcome {
  bool dispatched = false;
  bool replied = false;
  CommandReply reply;
  Json value() const { return Json::parse(reply.json); }
};

// Dispatches the call and waits (bounded) for its reply.
inline Outcome call(const std::string& name, Json args, std::shared_ptr<RecordingEmitter> emitter = nullptr) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  Outcome out;
  out.dispatched = tessary::commands::dispatch_command(CommandCall(
      name, std::move(args), [promise](CommandReply r) { promise->set_value(std::move(r)); }, emitter));
  if (!out.dispatched) return out;
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return out;
  out.replied = true;
  out.reply = future.get();
  return out;
}

}  // namespace call_support
