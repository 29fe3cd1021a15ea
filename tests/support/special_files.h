#pragma once
// Nodes that are no regular file, made inside a test's own temporary folder, for the tests of what the
// program refuses to write over. Nothing here ever touches a node of the machine's own.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace tessary::testing {

// A character device node with the null device's numbers, so that even a write that should not happen
// goes nowhere. False where the system refuses to make device nodes (a user without CAP_MKNOD).
inline bool make_null_device(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
}

// A Unix socket's node: bound, then closed again, which leaves the node in place.
inline bool make_socket_node(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace tessary::testing
