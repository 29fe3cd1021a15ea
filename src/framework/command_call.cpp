#include "framework/command_call.h"

#include <atomic>

namespace tessary::framework {

struct CommandCall::State {
  std::string name;
  Json args;
  ReplyFn reply;
  std::shared_ptr<EventEmitter> app;
  bool bytes_payload = false;
  std::atomic<bool> answered{false};

  void send(CommandReply r) {
    if (answered.exchange(true)) return;
    if (reply) reply(std::move(r));
  }
};

CommandCall::CommandCall(std::string name, Json args, ReplyFn reply, std::shared_ptr<EventEmitter> app,
                         bool bytes_payload)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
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

// A rejection always reaches the page: a text that is not UTF-8 (a file name, say) has its bad bytes
// replaced rather than making the writer throw.
void CommandCall::reject(const Json& value) const {
  state_->send({false, value.dump(-1, ' ', false, Json::error_handler_t::replace)});
}

void CommandCall::reject_text(std::string_view text) const { reject(Json(std::string(text))); }

bool CommandCall::answered() const { return state_->answered.load(); }

}  // namespace tessary::framework
