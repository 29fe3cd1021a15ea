// The program's commands through dispatch_command, as the window calls them: a command name on the
// first line of the input and its JSON arguments after it. Every call must be answered, within a bound,
// exactly once.
//
// The commands act on files, so they run in a private folder: every text of the arguments is turned
// into a relative path below it (components "", "." and ".." dropped; "." when none is left of a text
// that was not empty), the settings folder lies in it,
// and no program can be started (PATH names no folder).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "framework/command_call.h"
#include "fuzz_support.h"
#include "test_files.h"

namespace fs = std::filesystem;
using tessary::framework::CommandCall;
using tessary::framework::CommandReply;
using tessary::framework::Json;

namespace {

fs::path root;

// A text as a relative path of plain components below the current folder.
std::string confined(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    std::string part = text.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == "." || part == "..") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out.empty() && !text.empty() ? "." : out;
}

void confine(Json& value) {
  if (value.is_string()) {
    value = confined(value.get<std::string>());
  } else if (value.is_structured()) {
    for (auto& element : value) confine(element);
  }
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// The files the seeds name: two images, a palette file and a folder with an image.
void fresh_work_folder() {
  const fs::path work = root / "work";
  fs::remove_all(work);
  fs::create_directories(work / "sub");
  tessary::image::testing::PngLayout png;
  png.width = png.height = 4;
  png.rows.assign(4, std::vector<uint8_t>(16, 200));
  write_file(work / "a.png", tessary::image::testing::make_png(png));
  write_file(work / "sub" / "b.png", tessary::image::testing::make_png(png));
  write_file(work / "c.jpg", tessary::image::testing::make_jpeg(8, 8, 1, std::vector<uint8_t>(64, 90)));
  std::ofstream(work / "p.pal") << "JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n";
  FUZZ_CHECK(chdir(work.c_str()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/tessary-fuzz-commands.XXXXXX";
  FUZZ_CHECK(mkdtemp(name) != nullptr);
  root = name;
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "home" / "config").c_str(), 1);
  setenv("PATH", (root / "no-programs").c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  Json args = Json::parse(input.substr(line_end + 1), nullptr, false);
  if (args.is_discarded()) return 0;
  confine(args);
  fresh_work_folder();

  auto replies = std::make_shared<std::promise<CommandReply>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  auto answer = replies->get_future();
  const bool taken = tessary::commands::dispatch_command(
      CommandCall(std::string(input.substr(0, line_end)), std::move(args), [replies, count](CommandReply r) {
        if (count->fetch_add(1) == 0) replies->set_value(std::move(r));
      }));
  if (!taken) {
    FUZZ_CHECK(*count == 0);
    return 0;
  }
  FUZZ_CHECK(answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  const CommandReply reply = answer.get();
  FUZZ_CHECK(!Json::parse(reply.json, nullptr, false).is_discarded());
  return 0;
}
