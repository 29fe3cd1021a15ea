// The builder, the main loop and start-up: the ready point creates the configured windows and runs the
// setup hook; work from other threads reaches the main loop through post_to_main.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {

void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded("work handed to the main loop", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void report_callback_failure(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "tessary: %s failed: %s\n", where, what);
}

std::shared_ptr<Window> Application::Impl::main_view_window() const {
  for (const auto& w : windows)
    if (w->alive) return w;
  return nullptr;
}

void Application::Impl::emit_all(const std::string& event, const std::string& payload_json) {
  for (const auto& w : windows)
    if (w->alive) w->emit(event, payload_json);
}

namespace {

// Events sent by the program's own commands (the conversion jobs) from any thread.
class AppEmitter : public EventEmitter {
 public:
  explicit AppEmitter(Application::Impl* app) : app_(app) {}
  bool emit(const std::string& name, const std::string& payload_json) override {
    Application::Impl* app = app_;
    post_to_main([app, name, payload_json] { app->emit_all(name, payload_json); });
    return true;
  }

 private:
  Application::Impl* app_;
};

class Handle : public AppHandle {
 public:
  explicit Handle(Application::Impl& app) : app_(app) {}
  const AppConfiguration& config() const override { return app_.ctx.config; }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& w : app_.windows) labels.push_back(w->label);
    return labels;
  }

 private:
  Application::Impl& app_;
};

// Creates the configured windows, once. False after a failure, which is recorded as fatal.
bool ensure_windows(Application::Impl& app) {
  if (app.windows_created) return !app.fatal;
  app.windows_created = true;
  for (const WindowConfig& cfg : app.ctx.config.windows) {
    if (!cfg.create) continue;
    Status<std::string> made = create_window(app, cfg);
    if (!made) {
      app.fatal = made.error();
      gtk_main_quit();
      return false;
    }
  }
  return true;
}

gboolean on_ready(gpointer data) {
  return guarded<gboolean>("starting the application", G_SOURCE_REMOVE, [&]() -> gboolean {
    auto* app = static_cast<Application::Impl*>(data);
    if (!ensure_windows(*app)) return G_SOURCE_REMOVE;
    if (app->setup) {
      Handle handle(*app);
      Status<std::string> done = app->setup(handle);
      if (!done) {
        app->fatal = done.error();
        gtk_main_quit();
      }
    }
    return G_SOURCE_REMOVE;
  });
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return guarded<WebKitWebView*>("the automation session", nullptr, [&]() -> WebKitWebView* {
    auto* app = static_cast<Application::Impl*>(data);
    // The session may start before the loop's ready point has created the window.
    if (!ensure_windows(*app)) return nullptr;
    std::shared_ptr<Window> w = app->main_view_window();
    return w ? w->view : nullptr;
  });
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  guarded("starting automation", [&] {
    auto* app = static_cast<Application::Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->ctx.package.name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(app->ctx.package.version.major),
                                        static_cast<guint64>(app->ctx.package.version.minor),
                                        static_cast<guint64>(app->ctx.package.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
  });
}

// Another start of the program in the same user session asks this one to show itself.
void on_instance_activate(GApplication*, gpointer data) {
  guarded("bringing the window to the front", [&] {
    auto* app = static_cast<Application::Impl*>(data);
    if (std::shared_ptr<Window> w = app->main_view_window(); w && w->window != nullptr)
      gtk_window_present(GTK_WINDOW(w->window));
  });
}

// Takes the program's name in the user session. Without a session bus the program runs on its own.
void register_instance(Application::Impl& app) {
  const std::string& id = app.ctx.config.identifier;
  if (app.automation.enabled || !g_application_id_is_valid(id.c_str())) return;
  app.instance = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app.instance), nullptr, &error)) {
    std::fprintf(stderr, "tessary: cannot check for a running instance: %s\n",
                 error ? error->message : "unknown error");
    if (error) g_error_free(error);
    g_clear_object(&app.instance);
    return;
  }
  if (g_application_get_is_remote(G_APPLICATION(app.instance))) {
    app.hand_over = true;
    return;
  }
  g_signal_connect(app.instance, "activate", G_CALLBACK(on_instance_activate), &app);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Builder and application

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

void Application::run() {
  if (impl_->hand_over) {
    // The program runs already in this session: activating it brings its window to the front.
    char name[] = "tessary";
    char* argv[] = {name, nullptr};
    g_application_run(G_APPLICATION(impl_->instance), 1, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  g_idle_add(on_ready, impl_.get());
  gtk_main();
  std::fflush(stdout);
  if (impl_->fatal) {
    std::fprintf(stderr, "%s: %s\n", std::string(SETUP_FAILED_MESSAGE).c_str(), impl_->fatal->c_str());
    std::fflush(stderr);
    _exit(101);
  }
  std::fflush(stderr);
  // Worker threads may still be running a job: end the process without running static destructors.
  _exit(0);
}

Result<Application, std::string> Builder::build(Context context) {
  // The application identifier names the program to the desktop (window class, desktop file, icon).
  if (!context.config.identifier.empty()) g_set_prgname(context.config.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Err(std::string("cannot open display") + (display && *display ? std::string(": ") + display : ""));
  }
  auto impl = std::make_unique<Application::Impl>();
  impl->ctx = std::move(context);
  impl->setup = setup_;
  impl->routing.authority = &impl->ctx.authority;
  impl->routing.package = &impl->ctx.package;
  impl->routing.identifier = impl->ctx.config.identifier;
  impl->routing.extensions = extensions_;
  impl->routing.handler = handler_;
  impl->automation = automation_;
  impl->dialog_answers = ScriptedDialogAnswers(automation_);
  impl->emitter = std::make_shared<AppEmitter>(impl.get());
  impl->page_lost = page_lost_;
  register_instance(*impl);
  if (impl->hand_over) return Application(std::move(impl));

  // Without a GPU the view's GL path draws a scrolling dialog at a few frames a second, and its GPU
  // painting workers have crashed inside the software driver; it draws on the CPU without GL instead.
  impl->draw_without_gpu = software_gl_renderer(gl_renderer_name());
  impl->web_context = webkit_web_context_get_default();
  register_asset_scheme(*impl);
  if (impl->automation.enabled) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }
  impl->ctx.assets.asset_setup();
  return Application(std::move(impl));
}

}  // namespace tessary::framework
