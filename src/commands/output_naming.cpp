#include "commands/output_naming.h"

#include <climits>

#include "commands/text_utf8.h"
#include "platform/file_system.h"

namespace tessary::commands {
namespace fs = platform::fs;

namespace {

std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

std::string render_output_name(const std::string& filename_template, const NameValues& v) {
  std::string name = replace_all(filename_template, "{original}", v.stem);
  name = replace_all(name, "{colors}", std::to_string(v.color_count));
  name = replace_all(name, "{scale}", std::to_string(v.scale_factor) + "x");
  name = replace_all(name, "{grid}", std::to_string(v.grid_size) + "px");
  return name;
}

std::string stem_for_output(const std::string& input_path) {
  auto stem = fs::file_stem(input_path);
  if (!stem || !is_valid_utf8(*stem)) return "output";
  return *stem;
}

std::string unique_output_path(const std::string& folder, const std::string& name) {
  std::string candidate = fs::join_path(folder, name + ".png");
  for (int counter = 1; fs::query_path_info(candidate).ok() && counter < INT_MAX; ++counter) {
    candidate = fs::join_path(folder, name + "(" + std::to_string(counter) + ").png");
  }
  return candidate;
}

}  // namespace tessary::commands
