#pragma once
// Start-up of Tessary: the process entry calls app_main, which calls run.

#include <cstddef>
#include <functional>
#include <string_view>

#include "framework/framework.h"

namespace tessary::lib {

inline constexpr std::string_view PRODUCT_NAME = "Tessary";
inline constexpr std::string_view VERSION = "1.0.0";
inline constexpr std::string_view IDENTIFIER = "com.quorvantel.tessary.app";

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8u * 1024u * 1024u;
inline constexpr int CONTEXT_PANIC_EXIT_CODE = 101;

// The application's configuration, package details, embedded assets, window icon and permissions.
framework::Context build_generated_context();
framework::WindowConfig main_window_config();
framework::RuntimeAuthority granted_authority();

// The body of the context thread.
framework::Context context_thread_body();

// Runs `body` on a new thread with the given stack size and returns what it built. Ends the process with
// exit code 101 when the thread cannot be started or `body` fails.
framework::Context build_context_on_thread(std::size_t stack_size, const std::function<framework::Context()>& body);

// The application's setup callback: does nothing and reports success.
Status<std::string> setup_hook(framework::AppHandle& app);

// The options of the automation build, read from its command line (the product ignores its command line).
framework::AutomationOptions automation_options(int argc, char** argv);

// Assembles and runs the application; never returns. `automation` is used only by the automation build.
[[noreturn]] void run(framework::AutomationOptions automation = {});
void app_main(framework::AutomationOptions automation = {});

// Writes "message" and a line end to standard error and ends the process with exit code 101.
[[noreturn]] void fatal_exit(std::string_view message);

}  // namespace tessary::lib
