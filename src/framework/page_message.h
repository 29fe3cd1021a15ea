#pragma once
// One message of the bridge from the page, read strictly before anything is built from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/command_call.h"

namespace tessary::framework {

// The deepest nesting of arrays and objects a message may have. The page's largest argument, a settings
// record, lies five levels inside the message's own two.
inline constexpr std::size_t MAX_MESSAGE_DEPTH = 64;

// One message of the bridge:
//   {"page": <token of the page load>, "id": <call id>, "cmd": <command name>, "args": <arguments>}
struct PageMessage {
  std::string page;
  std::uint64_t id = 0;
  std::string cmd;
  Json args;
  // Set when the message names its call (its id, and its page token if it has one) but cannot be read
  // as a whole: the call is then rejected with this text and never runs. `cmd` and `args` are empty.
  std::optional<std::string> rejection;
};

// Reads one message. Text the page cannot represent is read by the lossy rule: bytes that are not UTF-8
// and escapes of lone surrogates ("\ud800") become U+FFFD, so such a call goes on. A message that is
// not JSON, is nested deeper than MAX_MESSAGE_DEPTH or has no command name still gives a call to reject
// when its id can be found among the top-level keys. Nothing only when no call id can be found: such a
// message cannot be answered.
std::optional<PageMessage> parse_page_message(std::string_view text);

// The text a call is rejected with when its message cannot be read, for `reason`.
std::string unreadable_message_text(std::string_view cmd, std::string_view reason);

// The answers go back as scripts evaluated in the page (see bridge_script.h). Each carries the token of
// the page load it belongs to, so that a page reloaded in the meantime, whose numbers start again at 1,
// ignores what was meant for its predecessor.

// Settles the call `id` of the page load `page` with its reply: resolved with the reply's JSON, or
// rejected with it; an empty reply reads as null.
std::string settle_script(const std::string& page, std::uint64_t id, const CommandReply& reply);

// Hands the event `event` (with the listener's event id and the payload as compact JSON) to the handler
// `handler` of the page load `page`.
std::string event_script(const std::string& page, std::uint64_t handler, const std::string& event,
                         std::uint32_t event_id, const std::string& payload_json);

}  // namespace tessary::framework
