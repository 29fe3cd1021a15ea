// The access check of "plugin:" commands against the window's grants.

#include "framework/acl.h"

namespace tessary::framework {

namespace {

// Parses one bracket class starting at pattern[i]. A leading '!' or '^' negates it. The first
// member is taken literally even when it is ']', so "[]a]" matches ']' or 'a'. "x-y" is a range
// unless the '-' is followed by ']', so in "[a-]" the '-' is literal. For example, "[!a-c]"
// against 'b' hits the range and then returns false because of the negation.
bool class_match(std::string_view pattern, std::size_t& i, char c) {
  // pattern[i] == '['; on return i is past the closing ']'.
  std::size_t j = i + 1;
  bool negate = false;
  if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
    negate = true;
    ++j;
  }
  bool matched = false;
  bool first = true;
  while (j < pattern.size() && (first || pattern[j] != ']')) {
    first = false;
    char lo = pattern[j];
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      char hi = pattern[j + 2];
      if (c >= lo && c <= hi) matched = true;
      j += 3;
    } else {
      if (c == lo) matched = true;
      ++j;
    }
  }
  // An unclosed class leaves i at the pattern end, so the caller's loop ends there.
  i = j < pattern.size() ? j + 1 : j;
  return matched != negate;
}

// Backtracking matcher. A run of '*' is collapsed, then the rest of the pattern is tried at every
// text position up to and including the end, so "a*" matches "a".
bool glob_from(std::string_view p, std::size_t pi, std::string_view t, std::size_t ti) {
  while (pi < p.size()) {
    char pc = p[pi];
    if (pc == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      for (std::size_t k = ti; k <= t.size(); ++k)
        if (glob_from(p, pi, t, k)) return true;
      return false;
    }
    if (ti >= t.size()) return false;
    if (pc == '?') {
      ++pi;
      ++ti;
    } else if (pc == '[' && p.find(']', pi + 2) != std::string_view::npos) {
      if (!class_match(p, pi, t[ti])) return false;
      ++ti;
    } else {
      if (pc != t[ti]) return false;
      ++pi;
      ++ti;
    }
  }
  // The pattern is used up, so it matches only if the text is used up too.
  return ti == t.size();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) { return glob_from(pattern, 0, text, 0); }

std::vector<const CommandGrant*> RuntimeAuthority::resolve(const std::string& key, std::string_view window_label,
                                                           std::string_view webview_label, bool local_page) const {
  std::vector<const CommandGrant*> applying;
  // A grant applies only to the same kind of page (local or not) and when at least one of its
  // window or web-view patterns matches.
  auto applies = [&](const CommandGrant& g) {
    if (g.local != local_page) return false;
    for (const std::string& p : g.windows)
      if (glob_match(p, window_label)) return true;
    for (const std::string& p : g.webviews)
      if (glob_match(p, webview_label)) return true;
    return false;
  };
  // Any applying deny grant wins over every allow grant and yields an empty list.
  if (auto d = denied.find(key); d != denied.end())
    for (const CommandGrant& g : d->second)
      if (applies(g)) return {};
  if (auto a = allowed.find(key); a != allowed.end())
    for (const CommandGrant& g : a->second)
      if (applies(g)) applying.push_back(&g);
  return applying;
}

std::optional<std::string> RuntimeAuthority::check(const std::string& key, std::string_view window_label,
                                                   std::string_view webview_label, bool local_page) const {
  // Only "plugin:" commands are checked, unless an app manifest is present, in which case every
  // command is checked.
  bool checked = key.rfind("plugin:", 0) == 0 || app_manifest_present;
  if (!checked) return std::nullopt;
  // The call passes when at least one allow grant applies and no deny grant does.
  if (!resolve(key, window_label, webview_label, local_page).empty()) return std::nullopt;
  return "Command " + key + " not allowed by ACL";
}

}  // namespace tessary::framework
