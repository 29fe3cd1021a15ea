#pragma once
// UTF-8 checks for texts that come from files or the file system.

#include <string>
#include <string_view>

namespace tessary::platform {

bool is_valid_utf8(std::string_view s);
// The text with U+FFFD in place of every ill-formed part.
std::string utf8_lossy(std::string_view s);

}  // namespace tessary::platform
