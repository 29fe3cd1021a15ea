// The custom scheme "app" that serves the embedded assets to the web view.

#include <gio/gio.h>

#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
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
  std::optional<std::string> key = resolve_asset_path(app.ctx.assets, path);
  if (!key) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = app.ctx.assets.get_embedded_asset(*key);
  if (!bytes) return std::nullopt;
  return Asset{asset_media_type(*key), std::move(*bytes)};
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* app = static_cast<Application::Impl*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto* asset = guarded<Asset*>("serving an asset", nullptr, [&]() -> Asset* {
    std::optional<Asset> found = asset_for(*app, uri ? uri : "");
    return found ? new Asset(std::move(*found)) : nullptr;
  });
  if (asset == nullptr) return finish_with_error(request, "asset not found");
  GBytes* gbytes = g_bytes_new_with_free_func(asset->bytes.data(), asset->bytes.size(),
                                              [](gpointer p) { delete static_cast<Asset*>(p); }, asset);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  const char* mime = asset->media_type.c_str();
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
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
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(app.web_context, kScheme, on_scheme_request, &app, nullptr);
}

}  // namespace tessary::framework
