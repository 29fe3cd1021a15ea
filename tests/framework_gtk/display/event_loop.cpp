// The running event loop: run on a private X display (see CMakeLists.txt).

#include <gtest/gtest.h>

#include <string>

#include "framework/framework.h"

namespace tessary::framework {
namespace {

Context one_window_context() {
  Context ctx;
  WindowConfig w;
  w.label = "main";
  w.title = "Test";
  ctx.config.windows.push_back(w);
  return ctx;
}

// The setup hook runs once the configured window exists; a failing hook ends the process with 101 and
// "Failed to setup app: " and its error on standard error.
TEST(EventLoopDeathTest, SetupHookRunsAfterTheWindowAndItsFailureIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Builder builder;
        int calls = 0;
        builder.setup([&calls](AppHandle& app) -> Status<std::string> {
          ++calls;
          std::string labels;
          for (const auto& l : app.window_labels()) labels += l + ";";
          return Err("calls=" + std::to_string(calls) + " windows=" + labels);
        });
        auto app = builder.build(one_window_context());
        if (!app) std::exit(3);
        app->run();
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: calls=1 windows=main;");
}

}  // namespace
}  // namespace tessary::framework
