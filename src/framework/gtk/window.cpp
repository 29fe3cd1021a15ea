// The window with its web view: creation from the configuration, the bridge script, the navigation rule
// and the window's life until it is closed.

#include <cstdio>

#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {

// Runs the script in the page and ignores its result; does nothing once the window is closed or
// its view cleared.
void Window::evaluate(const std::string& script) {
  if (!alive || view == nullptr) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Runs, in order, every script the listeners produce for this event and payload.
void Window::emit(const std::string& name, const std::string& payload_json) {
  for (const std::string& script : listeners.deliveries(name, payload_json)) evaluate(script);
}

// False when there is no view or the view has no address yet; otherwise the current address is
// checked by is_own_page.
bool Window::local_page() const {
  if (view == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  return is_own_page(uri);
}

namespace {

// TRUE means the decision was taken here; FALSE, also the answer when the body throws, leaves it
// to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  return guarded<gboolean>("a navigation decision", FALSE, [&]() -> gboolean {
    // Requests for a new window are always refused, so each page stays in its one view.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      // Navigations outside the program's origin, other than about:blank, are refused; other
      // decision types, such as responses, fall through to the default.
      if (!navigation_allowed(webkit_uri_request_get_uri(req))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  });
}

// Returning null creates no view when a page asks to open one.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_window_destroy(GtkWidget*, gpointer data) {
  guarded("closing a window", [&] {
    auto* w = static_cast<Window*>(data);
    Application::Impl* app = w->app;
    // Marked dead first, so emit_all, main_view_window and the reload poll skip it from here on.
    w->alive = false;
    cancel_pending_leave(*w);
    // A pending reload would otherwise fire for a window that is gone.
    if (w->reload_source != 0) g_source_remove(w->reload_source);
    w->reload_source = 0;
    // The view may outlive this record for a moment while GTK tears the window down: no handler of it
    // may reach the record after it is freed below.
    if (w->view != nullptr) g_signal_handlers_disconnect_by_data(w->view, w);
    w->view = nullptr;
    w->window = nullptr;
    // Removes every dead window; the main loop ends once none is left.
    std::erase_if(app->windows, [](const std::shared_ptr<Window>& win) { return !win->alive; });
    if (app->windows.empty()) gtk_main_quit();
  });
}

// A new document starts with no subscriptions: the old page's handlers are gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  guarded("a page load", [&] {
    // Cleared at commit rather than at start: a load that starts but never commits leaves the old
    // page and its subscriptions in place.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listeners.clear();
  });
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended on request";
  }
  // Reached for reasons the switch does not list.
  return "unknown reason";
}

// Loads the page again once the work of the lost page has ended; polled, since that work ends on a
// worker thread when its current file is done.
gboolean reload_when_idle(gpointer data) {
  return guarded<gboolean>("loading the page again", G_SOURCE_REMOVE, [&]() -> gboolean {
    auto* w = static_cast<Window*>(data);
    if (!w->alive || w->view == nullptr) return G_SOURCE_REMOVE;
    // Stays scheduled, checking again at the timer's interval, while the page-loss handler reports
    // work still running.
    if (w->app->page_lost.busy && w->app->page_lost.busy()) return G_SOURCE_CONTINUE;
    // Cleared before loading, so a later end of the process can schedule a new reload.
    w->reload_source = 0;
    webkit_web_view_load_uri(w->view, w->page_url.c_str());
    return G_SOURCE_REMOVE;
  });
}

// The page's process has ended and the view shows nothing any more: the work the page started is
// stopped as its cancel button would stop it, and the page is loaded again.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  guarded("the end of the page's process", [&] {
    auto* w = static_cast<Window*>(data);
    std::fprintf(stderr, "tessary: the page's web process ended (%s); loading the page again\n",
                 termination_reason(reason));
    std::fflush(stderr);
    w->listeners.clear();
    if (w->app->page_lost.stop) w->app->page_lost.stop();
    // At most one poll per window, checking every 100 ms: an end of the process while one is
    // pending adds none.
    if (w->reload_source == 0) w->reload_source = g_timeout_add(100, reload_when_idle, w);
  });
}

void on_view_close(WebKitWebView*, gpointer data) {
  guarded("closing the web view", [&] {
    auto* w = static_cast<Window*>(data);
    // Destroying the GTK window runs on_window_destroy, which marks the record dead and may end
    // the loop.
    if (w->window != nullptr) gtk_widget_destroy(w->window);
  });
}

}  // namespace

Status<std::string> create_window(Application::Impl& app, const WindowConfig& cfg) {
  auto win = std::make_shared<Window>();
  win->app = &app;
  win->label = cfg.label;

  // The bridge is connected before the view exists, because the content manager is handed to the
  // view at construction.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (!connect_bridge(ucm, win)) {
    g_object_unref(ucm);
    return Err(std::string("the bridge's message handler could not be registered"));
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, cfg.devtools.value_or(false) ? TRUE : FALSE);
  webkit_settings_set_enable_javascript(settings, cfg.javascriptDisabled ? FALSE : TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (cfg.userAgent) webkit_settings_set_user_agent(settings, cfg.userAgent->c_str());
  if (app.draw_without_gpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GObject* obj = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context, "user-content-manager",
                                       ucm, "settings", settings, "is-controlled-by-automation",
                                       app.automation.enabled ? TRUE : FALSE, nullptr));
  // Released here; the view keeps its own references.
  g_object_unref(settings);
  g_object_unref(ucm);
  if (obj == nullptr) return Err(std::string("the web view could not be created"));
  win->view = WEBKIT_WEB_VIEW(obj);

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(win->window);
  gtk_window_set_title(gw, cfg.title.c_str());
  gtk_window_set_default_size(gw, static_cast<gint>(cfg.width), static_cast<gint>(cfg.height));
  // Hints are set only when some limit is given; a missing minimum is 0 and a missing maximum
  // G_MAXSHORT, so maxWidth 800 alone gives a maximum of 800 by 32767.
  if (cfg.minWidth || cfg.minHeight || cfg.maxWidth || cfg.maxHeight) {
    GdkGeometry geometry{};
    int hints = 0;
    if (cfg.minWidth || cfg.minHeight) {
      geometry.min_width = static_cast<gint>(cfg.minWidth.value_or(0));
      geometry.min_height = static_cast<gint>(cfg.minHeight.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (cfg.maxWidth || cfg.maxHeight) {
      geometry.max_width = static_cast<gint>(cfg.maxWidth.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<gint>(cfg.maxHeight.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(gw, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_resizable(gw, cfg.resizable);
  gtk_window_set_deletable(gw, cfg.closable);
  gtk_window_set_decorated(gw, cfg.decorations);
  gtk_window_set_keep_above(gw, cfg.alwaysOnTop);
  gtk_window_set_keep_below(gw, cfg.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(gw, cfg.skipTaskbar);
  gtk_window_set_accept_focus(gw, cfg.focusable);
  // Centring takes precedence over a position, and a position needs both x and y.
  if (cfg.center)
    gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  else if (cfg.x && cfg.y)
    gtk_window_move(gw, static_cast<gint>(*cfg.x), static_cast<gint>(*cfg.y));
  const Icon& icon = app.ctx.default_window_icon;
  if (icon.rgba != nullptr) {
    // RGBA with alpha at 8 bits per channel, so each row is width × 4 bytes: a 32-pixel-wide icon
    // has 128-byte rows.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(gw, pixbuf);
    g_object_unref(pixbuf);
  }

  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  // The policy and create handlers need no window and get no data; the others get the record, by
  // which on_window_destroy disconnects them.
  g_signal_connect(win->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(win->view, "create", G_CALLBACK(on_create_view), nullptr);
  g_signal_connect(win->view, "close", G_CALLBACK(on_view_close), win.get());
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win.get());
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win.get());
  if (cfg.dragDropEnabled) connect_drag_drop(*win);
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_window_destroy), win.get());

  // Listed before the load starts, so main_view_window and emit_all find the window while its page
  // loads.
  app.windows.push_back(win);
  win->page_url = own_page_url(cfg.url);
  webkit_web_view_load_uri(win->view, win->page_url.c_str());
  if (cfg.maximized) gtk_window_maximize(gw);
  if (cfg.fullscreen) gtk_window_fullscreen(gw);
  // A hidden window still loads its page but is neither shown nor presented.
  if (cfg.visible) {
    gtk_widget_show_all(win->window);
    if (cfg.focus) gtk_window_present(gw);
  }
  gtk_widget_grab_focus(GTK_WIDGET(win->view));
  return Ok;
}

}  // namespace tessary::framework
