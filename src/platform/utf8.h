#pragma once
// UTF-8 checks for texts that come from files or the file system.

#include <string>
#include <string_view>

namespace tessary::platform {

bool is_valid_utf8(std::string_view s);
// The text with U+FFFD in place of every ill-formed part.
std::string utf8_lossy(std::string_view s);
// The longest start of `s` of at most `max_bytes` bytes that does not end inside a UTF-8 character (a
// cut never falls before a continuation byte, so a character is kept whole or left out).
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

}  // namespace tessary::platform
