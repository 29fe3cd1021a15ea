#include "commands/dispatch.h"

namespace tessary::commands {

bool dispatch_command(framework::CommandCall) { return false; }

}  // namespace tessary::commands
