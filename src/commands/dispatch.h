#pragma once
#include "framework/command_call.h"

namespace tessary::commands {

// The one entry of the page's program commands. True: the call has been answered, or a task that was
// started will answer it. False: the name is not a command of the program; the call is left unanswered
// and the framework rejects it.
bool dispatch_command(framework::CommandCall call);

}  // namespace tessary::commands
