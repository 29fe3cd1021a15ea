/*
 * Parses a strict three-part version text into a SemVer, refusing anything but exactly three
 * dot-separated decimal numbers.
 */
#include "framework/configuration.h"

#include <cctype>

namespace tessary::framework {

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    if (p > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    std::size_t start = i;
    std::uint64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Stops before value*10+digit could pass 64 bits; the bound assumes the digit 9, so a few
      // values just under the maximum are refused as well.
      if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    // An empty part, or one such as 07, fails: "1.02.3" gives nothing.
    if (i == start || (i - start > 1 && text[start] == '0')) return std::nullopt;
    *parts[p] = value;
  }
  // Trailing text fails: "1.2.3-rc" gives nothing.
  if (i != text.size()) return std::nullopt;
  return v;
}

}  // namespace tessary::framework
