#pragma once
// The window's drag-and-drop events for files dragged onto it from outside, as the page hears them:
// enter and drop carry the paths and the pointer's position, over the position, leave nothing.

#include <string>
#include <vector>

namespace tessary::framework {

inline constexpr const char* DRAG_ENTER_EVENT = "tessary://drag-enter";
inline constexpr const char* DRAG_OVER_EVENT = "tessary://drag-over";
inline constexpr const char* DRAG_LEAVE_EVENT = "tessary://drag-leave";
inline constexpr const char* DRAG_DROP_EVENT = "tessary://drag-drop";

// {"paths":[...],"position":{"x":X,"y":Y}}. Paths come from the file system as bytes: those that are not
// UTF-8 reach the page with U+FFFD in place of their bad bytes.
std::string drag_paths_payload(const std::vector<std::string>& paths, int x, int y);

// {"position":{"x":X,"y":Y}}
std::string drag_position_payload(int x, int y);

}  // namespace tessary::framework
