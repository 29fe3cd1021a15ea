#pragma once
// The two process-wide bytes through which the control commands reach a running conversion job.

#include <atomic>
#include <cstdint>

namespace tessary::commands {

inline constexpr std::uint8_t STATE_RUNNING = 0;
inline constexpr std::uint8_t STATE_PAUSED = 1;
inline constexpr std::uint8_t STATE_CANCELLED = 2;

// 1 while a conversion job's loop runs.
extern std::atomic<std::uint8_t> IS_CONVERTING;
// 0 running, 1 paused, 2 cancelled.
extern std::atomic<std::uint8_t> CONVERSION_STATE;

// The control commands: each stores its value into CONVERSION_STATE only while a job runs.
void pause_conversion();
void resume_conversion();
void cancel_conversion();

}  // namespace tessary::commands
