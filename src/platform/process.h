#pragma once
// Starting another program without waiting for it.

#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

// Starts `program` (searched in PATH when it holds no "/") with `args` as its arguments, passed as an
// argument vector: no shell sees them. Does not wait for the program; the child is reaped when it ends,
// so it never lingers as a zombie. Gives the child's process id, or the operating system's description
// when the program cannot be started (a program name or an argument with a NUL byte inside is refused
// as an invalid argument).
Result<int, std::string> start_process(const std::string& program, const std::vector<std::string>& args);

}  // namespace tessary::platform
