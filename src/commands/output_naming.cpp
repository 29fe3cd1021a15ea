#include "commands/output_naming.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/file_system.h"
#include "platform/text_file.h"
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

int OutputNameCounters::first_counter(const std::string& folder, const std::string& name) const {
  auto hit = last_.find({folder, name});
  return hit == last_.end() ? 0 : hit->second;
}

void OutputNameCounters::given(const std::string& folder, const std::string& name, int counter) {
  last_[{folder, name}] = counter;
}

namespace {

std::atomic<OutputWriteHook> g_write_hook{nullptr};

#ifndef _WIN32

void run_write_hook() {
  if (OutputWriteHook hook = g_write_hook.load()) hook();
}

// A new, empty file ".tessary-XXXXXXXXXX" in the folder (X: random letters and digits; no output name
// is ever like it, since every output name ends in ".png"), with the permissions a new output gets.
// None where the folder cannot hold it.
std::optional<fs::NewFile> create_temp_file(const std::string& folder) {
  if (folder.empty() || fs::has_nul_byte(folder)) return std::nullopt;
  auto created = fs::create_randomly_named_file(folder, ".tessary-", 10, 0666);
  if (!created) return std::nullopt;
  return std::move(created).value();
}

// What giving the hidden file its name can end in.
enum class Naming { Done, Taken, Unsupported, Failed };

// Gives the file at `temp` the name `path` unless something exists under that name (a dangling link
// included): a rename that refuses to replace, or, where the file system does not offer one, a second
// link followed by the removal of the first. `err` holds the error number of a failure.
Naming give_name(const std::string& temp, const std::string& path, int& err) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return Naming::Done;
  err = errno;
  if (err == EEXIST) return Naming::Taken;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return Naming::Failed;
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return Naming::Done;
  }
  err = errno;
  if (err == EEXIST) return Naming::Taken;
  if (err == EPERM || err == ENOTSUP || err == EMLINK) return Naming::Unsupported;
  return Naming::Failed;
}

#endif  // _WIN32

}  // namespace

void set_output_write_hook(OutputWriteHook hook) { g_write_hook.store(hook); }

Result<std::string, std::string> write_to_free_output_path(const std::string& folder, const std::string& name,
                                                           const std::vector<std::uint8_t>& bytes,
                                                           OutputNameCounters* counters) {
  int counter = counters ? counters->first_counter(folder, name) : 0;
  auto chosen = [&](int c) -> Result<std::string, std::string> {
    if (counters) counters->given(folder, name, c);
    return output_candidate(folder, name, c);
  };
#ifndef _WIN32
  if (auto temp = create_temp_file(folder)) {
    run_write_hook();
    if (int err = fs::write_fully_and_close(temp->fd, bytes.data(), bytes.size()); err != 0) {
      ::unlink(temp->path.c_str());
      return Err(platform::describe_os_error(err));
    }
    for (bool fall_back = false; !fall_back;) {
      counter = free_counter(folder, name, counter);
      int err = 0;
      switch (give_name(temp->path, output_candidate(folder, name, counter), err)) {
        case Naming::Done:
          return chosen(counter);
        case Naming::Taken:
          if (counter < INT_MAX) {
            ++counter;  // taken since the search: try the next name
            continue;
          }
          ::unlink(temp->path.c_str());
          return Err(platform::describe_os_error(EEXIST));
        case Naming::Unsupported:
          ::unlink(temp->path.c_str());
          fall_back = true;
          break;
        case Naming::Failed:
          ::unlink(temp->path.c_str());
          return Err(platform::describe_os_error(err));
      }
    }
  }
#endif
  // No hidden file here: the output is created under its name, which must not exist yet.
  for (;;) {
    counter = free_counter(folder, name, counter);
    const std::string path = output_candidate(folder, name, counter);
    auto created = fs::write_new_file(path, bytes);
    if (!created.ok()) return Err(std::move(created).error());
    if (*created) return chosen(counter);
    if (counter == INT_MAX) return Err(std::string(std::strerror(EEXIST)));
    ++counter;  // taken since the search: try the next name
  }
}

}  // namespace tessary::commands
