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
};

// Nothing when the text is not such a message: not JSON, nested deeper than MAX_MESSAGE_DEPTH, or
// without a numeric id or a command name.
std::optional<PageMessage> parse_page_message(std::string_view text);

}  // namespace tessary::framework
