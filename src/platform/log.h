#pragma once
// A small logging facade. Nothing is written until a sink is installed and the level filter lets the
// record through; the program installs neither, so its log calls are silent. The diagnostics that the
// program always writes go to standard error directly.

#include <string_view>

namespace tessary::platform {

enum class LogLevel { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using LogSink = void (*)(LogLevel level, std::string_view target, std::string_view message);

// Installs the sink that receives records (null removes it) and the most detailed level passed on.
void set_log_sink(LogSink sink);
void set_log_level(LogLevel max_level);

void log_warning(std::string_view target, std::string_view message);

// Writes the line and a line end to standard error at once, whatever the log settings.
void print_diagnostic(std::string_view line);

}  // namespace tessary::platform
