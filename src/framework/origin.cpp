/*
 * Classifies addresses against the program's origin: its own pages, allowed navigations, full page
 * addresses built from configured paths, and the request paths of the asset scheme.
 */
#include "framework/origin.h"

namespace tessary::framework {

bool is_own_page(std::string_view uri) {
  const std::string_view origin(kOrigin);
  // A '/' must follow the origin directly, so the bare origin, or the origin followed by other
  // characters, is not an own page.
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

bool navigation_allowed(std::string_view uri) { return is_own_page(uri) || uri == "about:blank"; }

std::string own_page_url(std::string_view url) {
  // '/index.html' and 'index.html' both give the origin plus '/index.html'.
  if (!url.empty() && url[0] == '/') url.remove_prefix(1);
  return std::string(kOrigin) + "/" + std::string(url);
}

std::optional<std::string> asset_request_path(std::string_view uri) {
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
  return path;
}

}  // namespace tessary::framework
