#pragma once
// The per-user configuration folder of an application.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessary::platform {

// The folder that holds the configuration of `application` by `organisation`, or none when the user's
// folders cannot be found.
// - Linux: $XDG_CONFIG_HOME/<organisation>/<application>/config, with $HOME/.config in place of an unset,
//   empty or relative XDG_CONFIG_HOME; none when HOME is unset or empty as well.
// - Windows: <roaming application data>\<organisation>\<application>\config; none unless both the local
//   and the roaming application-data folders resolve.
// The qualifier plays no part in either.
std::optional<std::filesystem::path> user_config_folder(std::string_view qualifier, std::string_view organisation,
                                                        std::string_view application);

}  // namespace tessary::platform
