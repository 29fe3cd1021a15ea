#pragma once
// Internal to the GTK window layer: the application's state, the windows, and the functions through
// which the files of this folder reach one another. Only gtk/*.cpp include this file.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/dialog_answers.h"
#include "framework/event_listeners.h"
#include "framework/framework.h"
#include "framework/origin.h"
#include "framework/page_message.h"
#include "framework/rendering.h"
#include "framework/routing.h"
#include "framework/save_dialog_folder.h"

namespace tessary::framework {

struct Window;

struct Application::Impl {
  Context ctx;
  SetupHook setup;
  // The grants, names and extensions the page's calls are routed with, and the program's commands.
  CallRouting routing;
  AutomationOptions automation;
  ScriptedDialogAnswers dialog_answers;
  // The folder the last file dialog of each kind was confirmed in during this run.
  RememberedFolders last_dialog_folder;

  WebKitWebContext* web_context = nullptr;
  std::vector<std::shared_ptr<Window>> windows;
  bool windows_created = false;
  std::optional<std::string> fatal;
  std::shared_ptr<EventEmitter> emitter;
  PageLossHandler page_lost;
  // The registration of the program's one instance in the user session; null in the automation build.
  GtkApplication* instance = nullptr;
  // True when another process of the program holds the instance: `run` only activates it.
  bool hand_over = false;
  // True when OpenGL is only a software rasteriser here: the views then draw without the GPU.
  bool draw_without_gpu = false;

  std::shared_ptr<Window> main_view_window() const;
  // Sends the event to every listener of every window. Main thread only.
  void emit_all(const std::string& event, const std::string& payload_json);
};

enum class DropRequest { Enter, Drop };

struct Window {
  Application::Impl* app = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool alive = true;
  // The address of the window's page, loaded again when its web process has ended.
  std::string page_url;
  guint reload_source = 0;

  EventListeners listeners;

  // Drag-and-drop of files from outside.
  bool drag_tracking = false;
  bool drag_entered = false;
  guint leave_source = 0;
  int drag_x = 0, drag_y = 0;
  std::deque<DropRequest> drop_requests;

  // Sends `name` with its payload (compact JSON) to the listeners of this window.
  void emit(const std::string& name, const std::string& payload_json);
  void evaluate(const std::string& script);
  bool local_page() const;
};

// Creates the window of `cfg` with its web view and starts loading its page.
Status<std::string> create_window(Application::Impl& app, const WindowConfig& cfg);

// Injects the bridge script into the views of `ucm` and routes their messages to the calls of `window`.
// False when the message handler could not be registered.
bool connect_bridge(WebKitUserContentManager* ucm, const std::shared_ptr<Window>& window);

// Serves the embedded assets under the scheme "app" of the application's web context.
void register_asset_scheme(Application::Impl& app);

// Reports files dragged onto the window's view to its page; a leave that is still pending is dropped
// with the window.
void connect_drag_drop(Window& window);
void cancel_pending_leave(Window& window);

// The name of the OpenGL renderer (GL_RENDERER) of a context made through EGL on the default display, or
// "" when none can be made.
std::string gl_renderer_name();

// Hands `fn` to the main loop; safe from any thread.
void post_to_main(std::function<void()> fn);

// The dialogs of the dialog extension; each answers `call` once it is closed. In the automation build
// they answer from the scripted list instead of being shown.
void show_file_dialog(Application::Impl& app, Window& window, bool save, const FileDialogOptions& options,
                      CommandCall call);
void show_message_dialog(Application::Impl& app, Window& window, const std::string& command,
                         const MessageDialogOptions& options, CommandCall call);

// No exception may leave a callback of the toolkit: GTK and WebKit are C and cannot unwind. The body's
// exception is written to standard error as one line, and the callback returns `fallback`.
void report_callback_failure(const char* where, const char* what) noexcept;

template <class F>
void guarded(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    report_callback_failure(where, e.what());
  } catch (...) {
    report_callback_failure(where, "unknown exception");
  }
}

template <class R, class F>
R guarded(const char* where, R fallback, F&& body) noexcept {
  R result = fallback;
  guarded(where, [&] { result = body(); });
  return result;
}

}  // namespace tessary::framework
