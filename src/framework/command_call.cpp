/*
 * Holds one command call in a State shared through a pointer, so everything that holds the same
 * State answers the same call. The first of resolve, reject or reject_text to reach send marks the
 * call answered and forwards its reply; every later answer is dropped. Error values are written as
 * compact JSON, and when that fails the writer's error text is sent instead.
 */
#include "framework/command_call.h"

#include <atomic>

#include "json/json.h"
#include "platform/utf8.h"

namespace tessary::framework {

struct CommandCall::State {
  std::string name;
  Json args;
  ReplyFn reply;
  std::shared_ptr<EventEmitter> app;
  bool bytes_payload = false;
  std::atomic<bool> answered{false};

  void send(CommandReply r) {
    // The atomic exchange lets exactly one answer through, even from several threads. A call with
    // no reply function still counts as answered.
    if (answered.exchange(true)) return;
    if (reply) reply(std::move(r));
  }
};

CommandCall::CommandCall(std::string name, Json args, ReplyFn reply, std::shared_ptr<EventEmitter> app,
                         bool bytes_payload)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  // Arguments that are not a JSON object are replaced by an empty object, so key lookups on args()
  // always work.
  state_->args = args.is_object() ? std::move(args) : Json::object();
  state_->reply = std::move(reply);
  state_->app = std::move(app);
  state_->bytes_payload = bytes_payload;
}

const std::string& CommandCall::name() const { return state_->name; }
const Json& CommandCall::args() const { return state_->args; }
bool CommandCall::bytes_payload() const { return state_->bytes_payload; }
std::shared_ptr<EventEmitter> CommandCall::app_handle() const { return state_->app; }

void CommandCall::resolve(std::string compact_json) const { state_->send({true, std::move(compact_json)}); }

void CommandCall::reject(const Json& value) const {
  auto text = json::write_compact(value);
  if (!text.ok()) return reject_text(text.error());
  state_->send({false, std::move(text).value()});
}

void CommandCall::reject_text(std::string_view text) const { state_->send({false, json_string_lossy(text)}); }

bool CommandCall::answered() const { return state_->answered.load(); }

void reply_to_command(const CommandCall& call, const Json& value) {
  auto text = json::write_compact(value);
  if (!text.ok()) return call.reject_text(text.error());
  call.resolve(std::move(text).value());
}

// Invalid UTF-8 is repaired first, which is why value() can be taken without a check.
std::string json_string_lossy(std::string_view text) {
  // Valid UTF-8 always has a compact form.
  return json::write_compact(Json(platform::utf8_lossy(text))).value();
}

}  // namespace tessary::framework
