/*
 * Checks how the program starts. The framework context is built on its own thread with a large
 * stack. Every fatal start-up path tested here ends the process with exit code 101 and a fixed
 * message on standard error. A failed write to standard error must not kill the program. The setup
 * hook reports success. Death tests use the threadsafe style because the code under test creates
 * threads. The file-size test forks and runs the built program itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "lib/app.h"

namespace tessary::lib {
namespace {

class StartupDeathTest : public ::testing::Test {
 protected:
  // In threadsafe style each death statement runs in a freshly started copy of the test binary
  // rather than in a plain fork of a process that may already have threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(StartupTest, ContextIsBuiltOnItsOwnThreadWithAnEightMegabyteStack) {
  pthread_t caller = pthread_self();
  bool other_thread = false;
  std::size_t stack = 0;
  // The lambda runs on the thread the helper creates. It records whether that thread differs from
  // the caller and reads the thread's real stack size, then hands over to the normal body, whose
  // context the helper returns.
  framework::Context ctx = build_context_on_thread(CONTEXT_THREAD_STACK_SIZE, [&] {
    other_thread = !pthread_equal(caller, pthread_self());
    pthread_attr_t attr;
    // pthread_getattr_np is a GNU extension; if it fails, stack stays 0 and the size check below
    // fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return context_thread_body();
  });
  EXPECT_TRUE(other_thread);
  // At least, not equal: the system may round the requested size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(ctx.config.productName, "Tessary");
}

// EXPECT_EXIT runs each statement in a child and matches the pattern as a regex against its
// standard error. The ^ and \n$ pin the whole context-failure message, while the stack case
// accepts any system reason after the colon.
TEST_F(StartupDeathTest, FatalPathsEndWithExitCode101AndTheirMessage) {
  // A stack the system cannot give.
  EXPECT_EXIT(build_context_on_thread(SIZE_MAX / 2, context_thread_body), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: .+");
  // Context creation that fails on its thread.
  EXPECT_EXIT(build_context_on_thread(CONTEXT_THREAD_STACK_SIZE,
                                      []() -> framework::Context { throw std::runtime_error("bad constant"); }),
              ::testing::ExitedWithCode(101), "^the generated Context failed during creation\n$");
  // No display: the application cannot be built, and no window is shown.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        run();
      },
      ::testing::ExitedWithCode(101), "error while running the Tessary application: cannot open display");
}

// The real program is run, with standard error redirected into a temporary file, so the write goes
// through the program's own error path.
TEST(StartupTest, TheProgramSurvivesAWritePastAFileSizeLimit) {
  // Without a display the program writes its start-up failure to standard error and ends with 101.
  // Standard error is a file here that may hold 8 bytes: the write past them must fail, not kill.
  char name[] = "/tmp/tessary-stderr-XXXXXX";
  // mkstemp replaces the XXXXXX in name with unique characters and opens the file, so name then
  // holds the path that is removed below.
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With the default action, a write past the limit that the program did not guard against would
    // end it by SIGXFSZ, and the WIFSIGNALED check would report it.
    std::signal(SIGXFSZ, SIG_DFL);
    ::dup2(fd, 2);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    // Soft and hard limits are both 8 bytes; they apply to the child only and carry across execl.
    rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execl(TESSARY_PROGRAM_PATH, "tessary", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The size is read before removal. Exactly 8 means the first 8 bytes of the message were written
  // and the rest was refused.
  const auto written = std::filesystem::file_size(name);
  std::filesystem::remove(name);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(written, 8u);
}

// The stub has a default configuration and no windows, the least an AppHandle needs for the hook
// to run.
TEST(StartupTest, SetupHookReportsSuccess) {
  struct NoApp : framework::AppHandle {
    const framework::AppConfiguration& config() const override { return cfg; }
    std::vector<std::string> window_labels() const override { return {}; }
    framework::AppConfiguration cfg;
  } app;
  EXPECT_TRUE(setup_hook(app).ok());
}

}  // namespace
}  // namespace tessary::lib
