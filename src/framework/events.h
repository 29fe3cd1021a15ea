#pragma once
// Sending an event to the page through a call's application handle.

#include <memory>
#include <string>

#include "framework/command_call.h"

namespace tessary::framework {

// Sends `name` with the compact JSON payload. False when there is no handle or the emission failed;
// callers that do not care ignore it.
bool emit_event(const std::shared_ptr<EventEmitter>& app, const std::string& name, const Json& payload);

}  // namespace tessary::framework
