// The WebKit side of the bridge: the messages of the page, the window host that serves the framework's
// commands, and the replies that go back to the page.

#include <gio/gio.h>

#include <cstdio>

#include "framework/bridge_script.h"
#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {

namespace {

// The window a call came from, as the framework's commands see it.
class Host : public WindowHost {
 public:
  // A Host is built on the stack for each message in on_script_message, so it lasts only while
  // route_call runs. It holds the window through a shared pointer for that time.
  Host(Application::Impl& app, std::shared_ptr<Window> window) : app_(app), window_(std::move(window)) {}

  std::string label() const override { return window_->label; }
  bool local_page() const override { return window_->local_page(); }
  std::uint32_t listen(const std::string& page, const std::string& event, std::uint64_t handler) override {
    return window_->listeners.listen(page, event, handler);
  }
  void unlisten(const std::string& event, std::uint64_t event_id) override {
    window_->listeners.unlisten(event, event_id);
  }
  void emit(const EventTarget& target, const std::string& event, const std::string& payload_json) override {
    // The event goes to each live window whose label the target matches, the calling window
    // included. Windows no longer alive stay in app_.windows but are skipped.
    for (const auto& w : app_.windows)
      if (w->alive && target.matches(w->label)) w->emit(event, payload_json);
  }
  void file_dialog(bool save, const FileDialogOptions& options, CommandCall call) override {
    show_file_dialog(app_, *window_, save, options, std::move(call));
  }
  void message_dialog(const std::string& command, const MessageDialogOptions& options, CommandCall call) override {
    show_message_dialog(app_, *window_, command, options, std::move(call));
  }
  void open_address(const std::string& address, CommandCall call) override {
    GError* error = nullptr;
    // The error may come back null on failure, so a fixed text stands in and the error is freed
    // only when set.
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      call.reject_text("plugin:shell|open: " + message);
      return;
    }
    // Launching gives the page no value, so success resolves with the JSON text null.
    call.resolve("null");
  }

 private:
  Application::Impl& app_;
  std::shared_ptr<Window> window_;
};

// user_data is the weak pointer that connect_bridge allocates. Locking it per message means the
// signal connection never keeps the window alive. A message that arrives after the window is gone
// or marked not alive is ignored.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user_data) {
  guarded("a message of the page", [&] {
    auto* weak = static_cast<std::weak_ptr<Window>*>(user_data);
    std::shared_ptr<Window> window = weak->lock();
    if (!window || !window->alive) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::optional<PageMessage> message;
    // Only string values are parsed. Any other JS value leaves message empty and takes the drop
    // branch below. The converted text is an allocated copy, freed once parsed.
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      message = parse_page_message(text);
      g_free(text);
    }
    if (!message) {
      // Nothing names a call to answer: there is no promise of the page that this could settle.
      std::fprintf(stderr, "tessary: dropped a message of the page that names no call\n");
      return;
    }

    // The reply captures a weak pointer, the page and the id by value, so it can run after this
    // handler and the window are gone. In that case the settle script is simply not evaluated.
    std::weak_ptr<Window> target = window;
    auto reply = [target, page = message->page, id = message->id](CommandReply r) {
      // Replies may come from any thread: the script reaches the view on the main loop.
      post_to_main([target, script = settle_script(page, id, r)] {
        if (auto w = target.lock()) w->evaluate(script);
      });
    };
    // A parsed message may carry a rejection instead of a command. It is settled at once as
    // failed, with the text passed through json_string_lossy, and reaches no command.
    if (message->rejection) {
      reply(CommandReply{false, json_string_lossy(*message->rejection)});
      return;
    }
    Application::Impl& app = *window->app;
    Host host(app, window);
    // CommandCall takes the command name, the arguments and the reply, so the command settles the
    // page's promise by calling it, now or later. message is not read after these moves.
    route_call(app.routing, host, message->page,
               CommandCall(std::move(message->cmd), std::move(message->args), reply, app.emitter));
  });
}

}  // namespace

bool connect_bridge(WebKitUserContentManager* ucm, const std::shared_ptr<Window>& win) {
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  // The manager keeps its own reference after add_script, so this one can be released.
  webkit_user_script_unref(script);
  // The heap weak pointer belongs to the signal connection. The destroy-notify lambda deletes it
  // when the handler is disconnected.
  auto* weak = new std::weak_ptr<Window>(win);
  g_signal_connect_data(
      ucm, "script-message-received::tessary", G_CALLBACK(on_script_message), weak,
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<Window>*>(p); }, GConnectFlags(0));
  // The signal detail "tessary" matches kBridgeHandlerName; the returned bool is whether
  // registering the handler succeeded.
  return webkit_user_content_manager_register_script_message_handler(ucm, kBridgeHandlerName);
}

}  // namespace tessary::framework
