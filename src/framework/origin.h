#pragma once
// The program's own origin, app://localhost, from which the window loads its page and the embedded
// assets: which addresses belong to it and which navigations the window allows.

#include <optional>
#include <string>
#include <string_view>

namespace tessary::framework {

inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://localhost";

// True for an address of the program's own origin: "app://localhost/" and whatever follows.
bool is_own_page(std::string_view uri);

// The window follows links to its own origin and to "about:blank" only; every other address is refused.
bool navigation_allowed(std::string_view uri);

// The address of the page `url` of the configuration ("index.html" or "/index.html").
std::string own_page_url(std::string_view url);

// The path that a request for `uri` names, still percent-encoded and without its query and fragment;
// "/" when the address has no path. Nothing when the address names another host.
std::optional<std::string> asset_request_path(std::string_view uri);

}  // namespace tessary::framework
