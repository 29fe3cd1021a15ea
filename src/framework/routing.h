#pragma once
// Routing of the page's calls: the permission check, then the framework's own "plugin:" commands or the
// program's command handler.

#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/window_host.h"

namespace tessary::framework {

// The application's side of routing: its grants, its names, its extensions and the program's commands.
struct CallRouting {
  const RuntimeAuthority* authority = nullptr;
  const PackageDetails* package = nullptr;
  std::string identifier;
  std::vector<Extension> extensions;
  CommandHandler handler;
};

// Runs one call of the page: the permission check, then a framework command through `host`, or the
// program's handler; a name nobody takes is rejected as not found. Never throws: an exception from a
// command or the handler rejects the call, unless it was answered already.
void route_call(const CallRouting& routing, WindowHost& host, const std::string& page, CommandCall call) noexcept;

}  // namespace tessary::framework
