/*
 * Checks that start_process reports a missing program with the system's text, and that a child
 * which has ended is reaped so its /proc entry goes away.
 */
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace stdfs = std::filesystem;

TEST(StartProcess, ReportsAProgramThatCannotStartAndReapsOneThatDid) {
  auto missing = tessary::platform::start_process("tessary-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto started = tessary::platform::start_process("true", {});
  ASSERT_TRUE(started.ok());
  // Once the child has ended it must not linger as a zombie.
  std::string proc = "/proc/" + std::to_string(*started);
  // Polls up to 300 times every 50 ms, about 15 seconds, before deciding the child lingers.
  for (int i = 0; i < 300 && stdfs::exists(proc); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stdfs::exists(proc));
}
