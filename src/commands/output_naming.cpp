#include "commands/output_naming.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/file_system.h"
#include "platform/utf8.h"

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

Status<std::string> check_output_name(const std::string& name) {
  for (char c : name) {
    if (fs::is_path_separator(c)) return Err(std::string("出力ファイル名エラー: パス区切り文字は使えません"));
    if (c == '\0') return Err(std::string("出力ファイル名エラー: NUL文字は使えません"));
  }
  return Ok;
}

std::string stem_for_output(const std::string& input_path) {
  auto stem = fs::file_stem(input_path);
  if (!stem || !platform::is_valid_utf8(*stem)) return "output";
  return *stem;
}

std::string output_candidate(const std::string& folder, const std::string& name, int counter) {
  if (counter == 0) return fs::join_path(folder, name + ".png");
  return fs::join_path(folder, name + "(" + std::to_string(counter) + ").png");
}

namespace {
int free_counter(const std::string& folder, const std::string& name, int counter) {
  while (counter < INT_MAX && fs::query_path_info(output_candidate(folder, name, counter)).ok()) ++counter;
  return counter;
}
}  // namespace

std::string unique_output_path(const std::string& folder, const std::string& name, int first_counter) {
  return output_candidate(folder, name, free_counter(folder, name, first_counter));
}

Result<std::string, std::string> write_to_free_output_path(const std::string& folder, const std::string& name,
                                                           const std::vector<std::uint8_t>& bytes) {
  int counter = 0;
  for (;;) {
    counter = free_counter(folder, name, counter);
    const std::string path = output_candidate(folder, name, counter);
    auto created = fs::write_new_file(path, bytes);
    if (!created.ok()) return Err(std::move(created).error());
    if (*created) return path;
    if (counter == INT_MAX) return Err(std::string(std::strerror(EEXIST)));
    ++counter;  // taken since the search: try the next name
  }
}

}  // namespace tessary::commands
