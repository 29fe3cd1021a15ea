#pragma once
// The web-view window framework as the program sees it: the record it is started from (`Context`), the
// application builder and the running application. The implementation is GTK 3 + WebKitGTK 4.1, but no
// GTK or WebKit type appears here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"
#include "framework/assets.h"
#include "framework/command_call.h"
#include "framework/configuration.h"
#include "platform/result.h"

namespace tessary::framework {

struct Icon {
  const std::uint8_t* rgba = nullptr;  // row-major, 8-bit RGBA, referred to in place
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Context {
  AppConfiguration config;
  PackageDetails package;
  Icon default_window_icon;
  Assets assets;
  RuntimeAuthority authority;
};

// The handle the setup hook receives.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual const AppConfiguration& config() const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
};

using SetupHook = std::function<Status<std::string>(AppHandle&)>;
using CommandHandler = std::function<bool(CommandCall)>;

// What the program does when a window's page ends while the window stays (its web process crashed, ran
// out of memory or was ended): `stop` ends the work that page started, and the window loads its page
// again once `busy` reports that this work is over, so the new page starts from a clean state. Both run
// on the main thread.
struct PageLossHandler {
  std::function<void()> stop;
  std::function<bool()> busy;
};

struct Extension {
  std::string name;
};
Extension dialog_extension();
Extension shell_extension();
Extension fs_extension();

// Test-only switches of the automation build: the web view may be driven by WebDriver, and the native
// dialogs are answered from a list instead of being shown.
struct AutomationOptions {
  bool enabled = false;
  // Answers for the dialogs, used in order: each is the value the dialog command replies with, except
  // {"show": true}, which shows that dialog for real.
  std::vector<Json> dialog_answers;
};

class Application {
 public:
  struct Impl;
  explicit Application(std::unique_ptr<Impl> impl);
  Application(Application&&) noexcept;
  ~Application();
  // Runs the window event loop on the calling thread, which becomes the main thread; never returns.
  // The process exits with 0 when the last window has closed, with 101 after a fatal setup error.
  [[noreturn]] void run();

 private:
  std::unique_ptr<Impl> impl_;
};

class Builder {
 public:
  Builder();
  Builder& plugin(Extension extension);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  Builder& automation(AutomationOptions options);
  Builder& on_page_lost(PageLossHandler handler);
  // Opens the display and prepares the loop, the asset protocol and the extensions. The error is a
  // description of what failed. The program runs once per user session under its application
  // identifier: when another process of it runs already, the application built here only brings that
  // one's window to the front, and its `run` ends the process with 0. The automation build (tests) is
  // exempt and may run many times at once.
  Result<Application, std::string> build(Context context);

 private:
  std::vector<Extension> extensions_;
  SetupHook setup_;
  CommandHandler handler_;
  AutomationOptions automation_;
  PageLossHandler page_lost_;
};

// The framework's fixed messages of the start-up failures.
inline constexpr std::string_view CONTEXT_FAILED_MESSAGE = "the generated Context failed during creation";
inline constexpr std::string_view RUN_FAILED_MESSAGE = "error while running the Tessary application";
inline constexpr std::string_view SETUP_FAILED_MESSAGE = "Failed to setup app";
inline constexpr std::string_view CONTEXT_THREAD_NAME = "tessary-context";

}  // namespace tessary::framework
