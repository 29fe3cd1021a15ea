// The custom scheme "app" that serves the embedded assets to the web view.

#include <gio/gio.h>

#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {

namespace {

// Fails the request with a not-found GIO error; used both for unknown addresses and for lookups
// that threw.
void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* app = static_cast<Application::Impl*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The asset is moved onto the heap because its bytes go to GBytes without a copy; a lookup that
  // throws counts as not found.
  auto* asset = guarded<ServedAsset*>("serving an asset", nullptr, [&]() -> ServedAsset* {
    std::optional<ServedAsset> found = asset_for(app->ctx.assets, uri ? uri : "");
    return found ? new ServedAsset(std::move(*found)) : nullptr;
  });
  if (asset == nullptr) return finish_with_error(request, "asset not found");
  // The free function deletes the asset when the last reference to these bytes is dropped, which
  // keeps the bytes and the media type alive while WebKit reads the stream.
  GBytes* gbytes = g_bytes_new_with_free_func(
      asset->bytes.data(), asset->bytes.size(), [](gpointer p) { delete static_cast<ServedAsset*>(p); }, asset);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  const char* mime = asset->media_type.c_str();
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  // The origin header lets pages of the program's origin read these assets under CORS.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

}  // namespace

void register_asset_scheme(Application::Impl& app) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context);
  // Secure and CORS-enabled, so pages of this scheme form a secure context and can fetch from it;
  // app is the handler's data and must outlive the web context.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(app.web_context, kScheme, on_scheme_request, &app, nullptr);
}

}  // namespace tessary::framework
