/*
 * Holds the sink and the level filter in process-wide atomics that log checks on every record;
 * print_diagnostic ignores both and writes straight to standard error.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace tessary::platform {

namespace {
std::atomic<LogSink> g_sink{nullptr};
std::atomic<LogLevel> g_level{LogLevel::Off};

void log(LogLevel level, std::string_view target, std::string_view message) {
  // Levels compare by number: with the filter at Warn (2), Error and Warn pass and Info (3) is
  // dropped; the default Off (0) drops every Warn record.
  if (static_cast<int>(level) > static_cast<int>(g_level.load(std::memory_order_relaxed))) return;
  if (LogSink sink = g_sink.load(std::memory_order_acquire)) sink(level, target, message);
}
}  // namespace

void set_log_sink(LogSink sink) { g_sink.store(sink, std::memory_order_release); }
void set_log_level(LogLevel max_level) { g_level.store(max_level, std::memory_order_relaxed); }

void log_warning(std::string_view target, std::string_view message) { log(LogLevel::Warn, target, message); }

void print_diagnostic(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tessary::platform
