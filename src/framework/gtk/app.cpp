// The application on GTK 3 + WebKitGTK 4.1: builder, event loop, the window "main" with its web view,
// the protocol that serves the embedded assets, the bridge to the page, events and window drag-and-drop.

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "framework/command_args.h"
#include "framework/bridge_script.h"
#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {


// ---------------------------------------------------------------------------------------------------
// Small helpers

void post_to_main(std::function<void()> fn) {
  // GLib hands the callback only a pointer, so the function is moved to the heap; the destroy
  // callback deletes it when the idle source is removed, right after its one run, because the
  // callback returns G_SOURCE_REMOVE.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded("work handed to the main loop", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Quotes a string as compact JSON without escaping non-ASCII; bytes that are not UTF-8 become
// U+FFFD instead of throwing, so a bad page token or event name still yields a valid script.
std::string json_text(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void report_callback_failure(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "tessary: %s failed: %s\n", where, what);
}

// The first live window in creation order, or null when none is live; the automation session hands
// its view to the driver.
std::shared_ptr<Window> Application::Impl::main_view_window() const {
  for (const auto& w : windows)
    if (w->alive) return w;
  return nullptr;
}

// Runs on the main thread because AppEmitter posts it there; each live window passes the event
// only to its own listeners of that name.
void Application::Impl::emit_all(const std::string& event, const std::string& payload_json) {
  for (const auto& w : windows)
    if (w->alive) w->emit(event, payload_json);
}

// With no callback, the script's result and errors are discarded; a closed window or a cleared
// view drops the script.
void Window::evaluate(const std::string& script) {
  if (!alive || view == nullptr) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Builds one call per matching listener, and payload_json is pasted in unquoted, so it must
// already be JSON text. Example: listener id 3, handler 7, page "p", event "x", payload 5 gives
// window.__tessaryIpc.event("p",7,{"event":"x","id":3,"payload":5}); the leading check makes it do
// nothing on a page without the bridge.
void Window::emit(const std::string& name, const std::string& payload_json) {
  for (const Listener& l : listeners) {
    if (l.event != name) continue;
    std::string e = "{\"event\":" + json_text(name) + ",\"id\":" + std::to_string(l.id) +
                    ",\"payload\":" + payload_json + "}";
    evaluate("window.__tessaryIpc && window.__tessaryIpc.event(" + json_text(l.page) + "," +
             std::to_string(l.handler) + "," + e + ");");
  }
}

// True only when the loaded address is kOrigin followed directly by '/'. An address that merely
// starts with the origin's text, or equals it with no path, is not local, and a missing view or
// address also gives false.
bool Window::local_page() const {
  if (view == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  std::string_view u(uri);
  std::string_view origin(kOrigin);
  return u.size() > origin.size() && u.substr(0, origin.size()) == origin && u[origin.size()] == '/';
}

namespace {

// Events sent by the program's own commands (the conversion jobs) from any thread.
class AppEmitter : public EventEmitter {
 public:
  // Holds a plain pointer to the application record, which keeps this emitter in its emitter
  // field.
  explicit AppEmitter(Application::Impl* app) : app_(app) {}
  // Only queues the broadcast, so it returns true even if no window is live when it runs; name and
  // payload are copied into the task, so the caller's strings need not outlive the call.
  bool emit(const std::string& name, const std::string& payload_json) override {
    Application::Impl* app = app_;
    post_to_main([app, name, payload_json] { app->emit_all(name, payload_json); });
    return true;
  }

 private:
  Application::Impl* app_;
};

// ---------------------------------------------------------------------------------------------------
// The asset protocol

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  // Every failure of the asset protocol reaches the page as a not-found I/O error carrying the
  // given text.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

struct Asset {
  std::string media_type;
  std::vector<std::uint8_t> bytes;
};

// The asset that answers app://localhost/<path>[?query][#fragment]; the path is still percent-encoded.
std::optional<Asset> asset_for(const Application::Impl& app, std::string_view uri) {
  std::string path = "/";
  std::string_view rest(uri);
  const std::string_view prefix = "app://";
  if (rest.substr(0, prefix.size()) == prefix) {
    rest.remove_prefix(prefix.size());
    std::size_t slash = rest.find('/');
    path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  }
  if (rest.substr(0, rest.find('/')) != "localhost") return std::nullopt;
  if (std::size_t cut = path.find_first_of("?#"); cut != std::string::npos) path.erase(cut);
  // The path reaches the resolver still percent-encoded. A path with no key, or a key with no
  // embedded bytes, ends as not found.
  std::optional<std::string> key = resolve_asset_path(app.ctx.assets, path);
  if (!key) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = app.ctx.assets.get_embedded_asset(*key);
  if (!bytes) return std::nullopt;
  // The media type comes from the resolved key, not from the address the page asked for.
  return Asset{asset_media_type(*key), std::move(*bytes)};
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* app = static_cast<Application::Impl*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The found asset is moved to the heap so that its byte vector can back the GBytes below without
  // a copy.
  auto* asset = guarded<Asset*>("serving an asset", nullptr, [&]() -> Asset* {
    std::optional<Asset> found = asset_for(*app, uri ? uri : "");
    return found ? new Asset(std::move(*found)) : nullptr;
  });
  // A null result answers with a not-found error, and nothing else is built.
  if (asset == nullptr) return finish_with_error(request, "asset not found");
  // The free function deletes the whole Asset when the last reference to these bytes is dropped;
  // mime below points into the same Asset, so it stays valid while gbytes is held here.
  GBytes* gbytes = g_bytes_new_with_free_func(asset->bytes.data(), asset->bytes.size(),
                                              [](gpointer p) { delete static_cast<Asset*>(p); }, asset);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  const char* mime = asset->media_type.c_str();
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The headers repeat the content type and allow the app origin, matching the CORS-enabled
  // registration of the scheme in build.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs drop only this function's own references, after the response has been handed to
  // the request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// ---------------------------------------------------------------------------------------------------
// Calls from the page

// The window a call came from, as the framework's commands see it.
class Host : public WindowHost {
 public:
  // A short-lived adapter for one call; its shared pointer keeps the calling window record alive
  // while the call is routed.
  Host(Application::Impl& app, std::shared_ptr<Window> window) : app_(app), window_(std::move(window)) {}

  std::string label() const override { return window_->label; }
  bool local_page() const override { return window_->local_page(); }
  // Ids come from the window's own counter, which a page load never resets, so no id is reused
  // during the window's life.
  std::uint32_t listen(const std::string& page, const std::string& event, std::uint64_t handler) override {
    std::uint32_t id = window_->next_event_id++;
    window_->listeners.push_back({page, event, id, handler});
    return id;
  }
  // Removes only a listener whose id and event both match; an unknown id or a different event
  // changes nothing.
  void unlisten(const std::string& event, std::uint64_t event_id) override {
    std::erase_if(window_->listeners, [&](const Listener& l) { return l.id == event_id && l.event == event; });
  }
  // Delivers to every live window whose label the target accepts, each through its own listener
  // list, the calling window included when it matches.
  void emit(const EventTarget& target, const std::string& event, const std::string& payload_json) override {
    for (const auto& w : app_.windows)
      if (w->alive && target.matches(w->label)) w->emit(event, payload_json);
  }
  // The call goes on with the window, and the dialog code answers it later.
  void file_dialog(bool save, const FileDialogOptions& options, CommandCall call) override {
    show_file_dialog(app_, *window_, save, options, std::move(call));
  }
  void message_dialog(const std::string& command, const MessageDialogOptions& options, CommandCall call) override {
    show_message_dialog(app_, *window_, command, options, std::move(call));
  }
  void open_address(const std::string& address, CommandCall call) override {
    GError* error = nullptr;
    // Opens the address with the desktop's default handler. On failure the GLib message is copied
    // before the error is freed, and the call is rejected with that text after the prefix
    // plugin:shell|open: .
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      call.reject_text("plugin:shell|open: " + message);
      return;
    }
    // Success answers with JSON null.
    call.resolve("null");
  }

 private:
  Application::Impl& app_;
  std::shared_ptr<Window> window_;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user_data) {
  guarded("a message of the page", [&] {
    // user_data is the heap weak pointer made in create_window: once the window record is gone,
    // the lock fails and the message is dropped.
    auto* weak = static_cast<std::weak_ptr<Window>*>(user_data);
    std::shared_ptr<Window> window = weak->lock();
    if (!window || !window->alive) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only string messages are read; a non-string message, or one parse_page_message refuses, gets
    // no reply at all.
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::optional<PageMessage> message = parse_page_message(text);
    g_free(text);
    if (!message) return;

    // The reply keeps only a weak pointer, the page token and the call id, so a reply that comes
    // after the window closed does nothing.
    std::weak_ptr<Window> target = window;
    // Replies may come from any thread: the script is built here and evaluated on the main thread,
    // and an empty reply text is sent as null. Example: an ok reply {"a":1} to call 4 of page p
    // runs window.__tessaryIpc.settle("p",4,true,{"a":1});.
    auto reply = [target, page = message->page, id = message->id](CommandReply r) {
      std::string script = "window.__tessaryIpc && window.__tessaryIpc.settle(" + json_text(page) + "," +
                           std::to_string(id) + "," + (r.ok ? "true" : "false") + "," +
                           (r.json.empty() ? std::string("null") : r.json) + ");";
      post_to_main([target, script] {
        if (auto w = target.lock()) w->evaluate(script);
      });
    };
    // Every call carries the application's shared emitter as its handle, so events sent by
    // commands go to all live windows.
    Application::Impl& app = *window->app;
    Host host(app, window);
    route_call(app.routing, host, message->page,
               CommandCall(std::move(message->cmd), std::move(message->args), reply, app.emitter));
  });
}

// ---------------------------------------------------------------------------------------------------
// Navigation and new windows

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // TRUE means this handler decided and FALSE leaves the decision to WebKit's default; requests
  // for new windows are always ignored.
  return guarded<gboolean>("a navigation decision", FALSE, [&]() -> gboolean {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      std::string_view uri = webkit_uri_request_get_uri(req);
      std::string_view origin(kOrigin);
      // A page of the app is kOrigin followed by '/', the same test as local_page; any other
      // navigation target except about:blank is refused.
      bool own = uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
      if (!own && uri != "about:blank") {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  });
}

// Returning null means no web view is created when the page asks to open a new one.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---------------------------------------------------------------------------------------------------
// Drag-and-drop of files onto the window

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag with a source widget in this process comes from the page itself; only outside drags
// offering text/uri-list count as file drags.
bool external_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside the page
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  return false;
}

// Gives {"x":X,"y":Y}; no escaping is needed because both fields are integers.
std::string position_json(int x, int y) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

// Removes a queued drag-leave and zeroes the id so it is not removed twice.
void cancel_pending_leave(Window& w) {
  if (w.leave_source != 0) {
    g_source_remove(w.leave_source);
    w.leave_source = 0;
  }
}

// The first motion of an outside file drag starts tracking, queues an Enter request and asks for
// the data; drag-enter is emitted only when that data arrives, since it carries the paths. Later
// motions emit drag-over once drag-enter has gone out. Other drags return FALSE and reach the web
// view's own handler.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  return guarded<gboolean>("a drag over the window", FALSE, [&]() -> gboolean {
    auto& w = *static_cast<Window*>(data);
    if (!external_file_drag(context)) return FALSE;
    cancel_pending_leave(w);
    w.drag_x = x;
    w.drag_y = y;
    if (!w.drag_tracking) {
      w.drag_tracking = true;
      w.drag_entered = false;
      w.drop_requests.push_back(DropRequest::Enter);
      gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (w.drag_entered) {
      w.emit("tessary://drag-over", "{\"position\":" + position_json(x, y) + "}");
    }
    // Accepting as a copy and returning TRUE keeps the window a drop target for this drag.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  });
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  guarded("a drag leaving the window", [&] {
    auto& w = *static_cast<Window*>(data);
    // Handled only while a drag is tracked or for an outside file drag; any other leave is left to
    // the web view.
    if (!w.drag_tracking && !external_file_drag(context)) return;
    // Keeps the web view's own drag-leave handler from seeing this drag.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop: the leave counts only when no drop follows at once.
    cancel_pending_leave(w);
    // The idle source holds a raw pointer to the record; a following drop or motion cancels it,
    // and so does on_window_destroy before the record can be freed. When it runs, drag-leave is
    // emitted only if drag-enter was, and tracking ends.
    w.leave_source = g_idle_add(
        [](gpointer p) -> gboolean {
          auto& win = *static_cast<Window*>(p);
          win.leave_source = 0;
          if (win.drag_entered) win.emit("tessary://drag-leave", "null");
          win.drag_tracking = false;
          win.drag_entered = false;
          return G_SOURCE_REMOVE;
        },
        &w);
  });
}

// A drop queues a Drop request and asks for the data again; drag-drop is emitted, and the drop
// finished, when that data arrives.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  return guarded<gboolean>("a drop on the window", FALSE, [&]() -> gboolean {
    auto& w = *static_cast<Window*>(data);
    if (!external_file_drag(context)) return FALSE;
    cancel_pending_leave(w);
    w.drag_x = x;
    w.drag_y = y;
    w.drop_requests.push_back(DropRequest::Drop);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
  });
}

// Each gtk_drag_get_data call in this file queues one request, and the front of the queue is taken
// as the kind of this data. Example: a quick enter and drop queue Enter then Drop, so the first
// data emits drag-enter and the second drag-drop.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
  guarded("the data of a drop", [&] {
    auto& w = *static_cast<Window*>(data);
    if (w.drop_requests.empty()) return;  // not ours: the page's own drag
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    DropRequest kind = w.drop_requests.front();
    w.drop_requests.pop_front();
    Json paths = Json::array();
    // URIs that do not name a local file are skipped, so paths may be empty even for a drop.
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** u = uris; *u != nullptr; ++u) {
        if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
          paths.push_back(std::string(file));
          g_free(file);
        }
      }
      g_strfreev(uris);
    }
    // Paths keep their bytes and the replace handler turns bad UTF-8 into U+FFFD; the position is
    // the one stored by the last motion or drop.
    std::string payload = "{\"paths\":" + paths.dump(-1, ' ', false, Json::error_handler_t::replace) +
                          ",\"position\":" + position_json(w.drag_x, w.drag_y) + "}";
    if (kind == DropRequest::Drop) {
      w.emit("tessary://drag-drop", payload);
      // Reports the drop as accepted without deleting the source, then ends tracking.
      gtk_drag_finish(context, TRUE, FALSE, time);
      w.drag_tracking = false;
      w.drag_entered = false;
    } else if (!w.drag_entered && w.drag_tracking) {
      w.drag_entered = true;
      w.emit("tessary://drag-enter", payload);
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// Windows

void on_window_destroy(GtkWidget*, gpointer data) {
  guarded("closing a window", [&] {
    // app is read first because erasing the dead record below may free *w.
    auto* w = static_cast<Window*>(data);
    Application::Impl* app = w->app;
    w->alive = false;
    // The pending leave source points at this record, so it must be removed before the record can
    // be freed.
    cancel_pending_leave(*w);
    // The view may outlive this record for a moment while GTK tears the window down: no handler of it
    // may reach the record after it is freed below.
    if (w->view != nullptr) g_signal_handlers_disconnect_by_data(w->view, w);
    w->view = nullptr;
    w->window = nullptr;
    // The vector may hold the last owner of this record, so w is not used after the erase; closing
    // the last window ends the loop and with it run.
    std::erase_if(app->windows, [](const std::shared_ptr<Window>& win) { return !win->alive; });
    if (app->windows.empty()) gtk_main_quit();
  });
}

// A new document starts with no subscriptions: the old page's handlers are gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  guarded("a page load", [&] {
    // Listeners are cleared on commit rather than at the start of a load, so the old page keeps
    // them until the new document replaces it; the id counter is kept.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listeners.clear();
  });
}

void on_view_close(WebKitWebView*, gpointer data) {
  guarded("closing the web view", [&] {
    auto* w = static_cast<Window*>(data);
    // The page's close request destroys the GTK window, which then runs on_window_destroy.
    if (w->window != nullptr) gtk_widget_destroy(w->window);
  });
}

Status<std::string> create_window(Application::Impl& app, const WindowConfig& cfg) {
  auto win = std::make_shared<Window>();
  win->app = &app;
  win->label = cfg.label;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The bridge script runs in the top frame before any page script, so the page's own code finds
  // the bridge in place.
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The handler gets a heap weak pointer that the closure's destroy callback frees, so the content
  // manager does not keep the window record alive.
  auto* weak = new std::weak_ptr<Window>(win);
  g_signal_connect_data(ucm, "script-message-received::tessary", G_CALLBACK(on_script_message), weak,
                        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<Window>*>(p); },
                        GConnectFlags(0));
  // A failed registration releases the manager and returns an error; the weak pointer is freed
  // along with the manager's handlers.
  if (!webkit_user_content_manager_register_script_message_handler(ucm, kBridgeHandlerName)) {
    g_object_unref(ucm);
    return Err(std::string("the bridge's message handler could not be registered"));
  }

  WebKitSettings* settings = webkit_settings_new();
  // Developer tools are on only when devtools is set to true; the page may not open windows by
  // itself or read file: addresses.
  webkit_settings_set_enable_developer_extras(settings, cfg.devtools.value_or(false) ? TRUE : FALSE);
  webkit_settings_set_enable_javascript(settings, cfg.javascriptDisabled ? FALSE : TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (cfg.userAgent) webkit_settings_set_user_agent(settings, cfg.userAgent->c_str());

  // Every view shares the default context, where build registered the app scheme; in the
  // automation build the view is marked as driven by automation.
  GObject* obj = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context, "user-content-manager",
                                       ucm, "settings", settings, "is-controlled-by-automation",
                                       app.automation.enabled ? TRUE : FALSE, nullptr));
  // The view keeps its own references to the settings and the manager, so the local ones are
  // dropped here.
  g_object_unref(settings);
  g_object_unref(ucm);
  if (obj == nullptr) return Err(std::string("the web view could not be created"));
  win->view = WEBKIT_WEB_VIEW(obj);

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(win->window);
  gtk_window_set_title(gw, cfg.title.c_str());
  // Sizes are truncated to whole pixels: 800.7 gives 800.
  gtk_window_set_default_size(gw, static_cast<gint>(cfg.width), static_cast<gint>(cfg.height));
  // Hints are set only when a limit is configured. A missing minimum side is 0 and a missing
  // maximum side is G_MAXSHORT, so maxWidth 1200 alone gives a maximum of 1200 by 32767.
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
  // center takes precedence over x and y, and a move needs both coordinates.
  if (cfg.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  else if (cfg.x && cfg.y) gtk_window_move(gw, static_cast<gint>(*cfg.x), static_cast<gint>(*cfg.y));
  const Icon& icon = app.ctx.default_window_icon;
  if (icon.rgba != nullptr) {
    // The pixbuf reads the RGBA bytes in place with no free function, in rows of width times four
    // bytes, so the icon data must outlive the window's use of it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                                 nullptr, nullptr);
    gtk_window_set_icon(gw, pixbuf);
    g_object_unref(pixbuf);
  }

  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  // The policy and view-creation handlers need no record. The others get the raw record pointer,
  // which on_window_destroy disconnects before the record can be freed, and the drag handlers are
  // connected only when dragDropEnabled is set.
  g_signal_connect(win->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(win->view, "create", G_CALLBACK(on_create_view), nullptr);
  g_signal_connect(win->view, "close", G_CALLBACK(on_view_close), win.get());
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win.get());
  if (cfg.dragDropEnabled) {
    g_signal_connect(win->view, "drag-motion", G_CALLBACK(on_drag_motion), win.get());
    g_signal_connect(win->view, "drag-leave", G_CALLBACK(on_drag_leave), win.get());
    g_signal_connect(win->view, "drag-drop", G_CALLBACK(on_drag_drop), win.get());
    g_signal_connect(win->view, "drag-data-received", G_CALLBACK(on_drag_data_received), win.get());
  }
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_window_destroy), win.get());

  // The record is listed before its page loads, so events and lookups find it at once.
  app.windows.push_back(win);
  // One leading slash is dropped before joining: index.html and /index.html both give
  // kOrigin/index.html.
  std::string url = std::string(kOrigin) + "/" + (cfg.url.empty() || cfg.url[0] != '/' ? cfg.url : cfg.url.substr(1));
  webkit_web_view_load_uri(win->view, url.c_str());
  // Maximize and fullscreen are requested before the window is shown; a window configured as
  // invisible stays hidden, but its view still takes the focus.
  if (cfg.maximized) gtk_window_maximize(gw);
  if (cfg.fullscreen) gtk_window_fullscreen(gw);
  if (cfg.visible) {
    gtk_widget_show_all(win->window);
    if (cfg.focus) gtk_window_present(gw);
  }
  gtk_widget_grab_focus(GTK_WIDGET(win->view));
  return Ok;
}

// The application as the setup hook sees it; the labels are those of every window still listed, in
// creation order.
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
  // Later calls create nothing and only report whether a fatal error was recorded.
  if (app.windows_created) return !app.fatal;
  app.windows_created = true;
  for (const WindowConfig& cfg : app.ctx.config.windows) {
    // Windows whose create is false are skipped.
    if (!cfg.create) continue;
    Status<std::string> made = create_window(app, cfg);
    // The first failure is recorded and stops the loop, which run turns into exit status 101;
    // windows made before the failure stay.
    if (!made) {
      app.fatal = made.error();
      gtk_main_quit();
      return false;
    }
  }
  return true;
}

// Runs once as the loop's first idle work: windows first, then the setup hook, whose failure is
// also fatal.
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

// The driver gets the first live window's view, or null when no window could be made.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return guarded<WebKitWebView*>("the automation session", nullptr, [&]() -> WebKitWebView* {
    auto* app = static_cast<Application::Impl*>(data);
    // The session may start before the loop's ready point has created the window.
    if (!ensure_windows(*app)) return nullptr;
    std::shared_ptr<Window> w = app->main_view_window();
    return w ? w->view : nullptr;
  });
}

// Gives the session the package name and version, then answers its requests for a view.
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

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Builder and application

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

void Application::run() {
  // Queued before the loop starts, so startup runs as soon as the loop does.
  g_idle_add(on_ready, impl_.get());
  gtk_main();
  std::fflush(stdout);
  // gtk_main returns when the last window closes or a fatal error quits it; the error then follows
  // the fixed setup message, as in Failed to setup app: <error>, and the status is 101.
  if (impl_->fatal) {
    std::fprintf(stderr, "%s: %s\n", std::string(SETUP_FAILED_MESSAGE).c_str(), impl_->fatal->c_str());
    std::fflush(stderr);
    _exit(101);
  }
  std::fflush(stderr);
  // Worker threads may still be running a job: end the process without running static destructors.
  _exit(0);
}

Builder::Builder() = default;

// A later extension of the same name replaces the earlier one and goes to the end: adding fs,
// dialog, fs leaves dialog, fs.
Builder& Builder::plugin(Extension extension) {
  std::erase_if(extensions_, [&](const Extension& e) { return e.name == extension.name; });
  extensions_.push_back(std::move(extension));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::automation(AutomationOptions options) {
  automation_ = std::move(options);
  return *this;
}

Result<Application, std::string> Builder::build(Context context) {
  // The application identifier names the program to the desktop (window class, desktop file, icon).
  if (!context.config.identifier.empty()) g_set_prgname(context.config.identifier.c_str());
  // Without a display, the error names DISPLAY when it is set, for example cannot open display:
  // :0.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Err(std::string("cannot open display") + (display && *display ? std::string(": ") + display : ""));
  }
  auto impl = std::make_unique<Application::Impl>();
  impl->ctx = std::move(context);
  impl->setup = setup_;
  // Routing points into the record's own context, which lives as long as the application.
  impl->routing.authority = &impl->ctx.authority;
  impl->routing.package = &impl->ctx.package;
  impl->routing.identifier = impl->ctx.config.identifier;
  impl->routing.extensions = extensions_;
  impl->routing.handler = handler_;
  impl->automation = automation_;
  impl->dialog_answers.assign(automation_.dialog_answers.begin(), automation_.dialog_answers.end());
  // impl.get() is given to the emitter and the scheme handler; moving the unique_ptr into
  // Application leaves the object in place, so those pointers stay valid.
  impl->emitter = std::make_shared<AppEmitter>(impl.get());

  impl->web_context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  // The app scheme is treated as secure and CORS-enabled, and each request to it reaches
  // on_scheme_request with this record.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(impl->web_context, kScheme, on_scheme_request, impl.get(), nullptr);
  // Automation is allowed only in the automation build, where each new session gets application
  // info and views.
  if (impl->automation.enabled) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }
  // Asset setup runs on the assets after the context has moved into the record.
  impl->ctx.assets.asset_setup();
  return Application(std::move(impl));
}

}  // namespace tessary::framework
