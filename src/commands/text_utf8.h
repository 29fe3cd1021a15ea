#pragma once
// UTF-8 checks for names and paths that go back to the page.

#include <string>
#include <string_view>

namespace tessary::commands {

bool is_valid_utf8(std::string_view s);
// The text with U+FFFD in place of every ill-formed part.
std::string utf8_lossy(std::string_view s);

}  // namespace tessary::commands
