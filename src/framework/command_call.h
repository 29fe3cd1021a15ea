#pragma once
// One command call from the page, as the window layer hands it to the program, and the emitter through
// which a call's application handle sends events back to the page. Nothing here knows about GTK.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessary::framework {

using Json = nlohmann::ordered_json;

// Sends events to the window's page. Safe to call from any thread: the window layer moves the work to
// the main thread before it touches the web view.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Sends the event `name` with its payload as compact JSON text. False when it could not be sent.
  virtual bool emit(const std::string& name, const std::string& payload_json) = 0;
};

// The single answer of a call: on success the result as compact JSON text, otherwise the rejection
// value, also as compact JSON text (a JSON string for every rejection of this program).
struct CommandReply {
  bool ok = false;
  std::string json;
};

using ReplyFn = std::function<void(CommandReply)>;

// A call: name, JSON arguments, the reply channel and the caller's application handle. Copies share one
// state; only the first reply is delivered, later ones are dropped.
class CommandCall {
 public:
  CommandCall(std::string name, Json args, ReplyFn reply, std::shared_ptr<EventEmitter> app = {},
              bool bytes_payload = false);

  const std::string& name() const;
  // Arguments that are not a JSON object read as an object without keys.
  const Json& args() const;
  // True when the call carried raw bytes instead of JSON arguments.
  bool bytes_payload() const;
  // The application handle of the calling web view: events go to the page through it. May be null.
  std::shared_ptr<EventEmitter> app_handle() const;

  void resolve(std::string compact_json) const;
  // Rejects with the value as compact JSON; a value the writer cannot express (a text that is not
  // UTF-8) rejects with the writer's description instead.
  void reject(const Json& value) const;
  // Rejects with the text as a JSON string. A rejection always reaches the page: bytes of the text that
  // are not UTF-8 (a file name, say) are replaced with U+FFFD.
  void reject_text(std::string_view text) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The one writer of the framework's replies: the result as compact JSON, exactly as given. A value that
// compact JSON cannot express (a text that is not UTF-8) is not altered but rejects the call with the
// writer's description.
void reply_to_command(const CommandCall& call, const Json& value);

// The JSON string of `text`, with bytes that are not UTF-8 replaced with U+FFFD: for texts that must
// always reach the page, such as rejections.
std::string json_string_lossy(std::string_view text);

}  // namespace tessary::framework
