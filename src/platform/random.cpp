/*
 * Fills buffers from the system's random source, trying getrandom and then /dev/urandom
 * (BCryptGenRandom on Windows), with std::random_device only when those fail; new_uuid_v4 draws 16
 * bytes through it and sets the version and variant bits.
 */
#include "platform/random.h"

#include <array>
#include <cerrno>
#include <random>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#else
#include <bcrypt.h>
#include <windows.h>
#endif

namespace tessary::platform {

namespace {

#ifndef _WIN32
// Loops because getrandom may return fewer bytes than asked; an interrupted call is retried, and
// any other error returns false so the next source is tried.
bool from_getrandom(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool from_urandom(std::span<std::uint8_t> out) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // End of file or an error stops early, and the size check below then reports failure.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return done == out.size();
}
#endif

}  // namespace

void fill_random_bytes(std::span<std::uint8_t> out) {
#ifndef _WIN32
  if (from_getrandom(out) || from_urandom(out)) return;
#else
  if (BCRYPT_SUCCESS(
          ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return;
#endif
  // Last resort, should the system source be unavailable: the library's non-deterministic device.
  std::random_device device;
  for (auto& b : out) b = static_cast<std::uint8_t>(device());
}

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  fill_random_bytes(b);
  // The top nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10: a byte of 0xFF
  // turns into 0x4F and 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 0x0F]);
  }
  return s;
}

}  // namespace tessary::platform
