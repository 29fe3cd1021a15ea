#pragma once
// Random bytes from the operating system and the version-4 UUIDs made from them.

#include <cstdint>
#include <span>
#include <string>

namespace tessary::platform {

// Fills `out` from the operating system's random source (getrandom on Linux, falling back to
// /dev/urandom; ProcessPrng-backed BCryptGenRandom on Windows).
void fill_random_bytes(std::span<std::uint8_t> out);

// A new random UUID, version 4 with the RFC 4122 variant, as 36 lower-case hexadecimal characters in
// groups of 8, 4, 4, 4 and 12 joined by "-".
std::string new_uuid_v4();

}  // namespace tessary::platform
