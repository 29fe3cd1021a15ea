// The invoke harness, run as its own process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

using support::TempFolder;

namespace {

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

ToolRun invoke(const std::string& options, const std::string& name, const std::string& args) {
  std::string cmd =
      std::string(TESSARY_INVOKE_PATH) + " " + options + " " + quote(name) + " " + quote(args) + " 2>/dev/null";
  ToolRun run;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return run;
  std::string all;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  int st = ::pclose(p);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

std::string job_args(const TempFolder& t, int files) {
  std::string paths;
  for (int i = 0; i < files; ++i) {
    const std::string p = t / ("in/f" + std::to_string(i) + ".png");
    support::write_bytes(p, fixtures::png_bytes(4, 4));
    if (i > 0) paths += ",";
    paths.append("\"").append(p).append("\"");
  }
  support::make_dirs(t / "out");
  return "{\"imagePaths\":[" + paths + "],\"outputPath\":\"" + t / "out" +
         "\",\"paletteSize\":16,\"scaleFactor\":2,\"filenameTemplate\":\"{original}\",\"gridSize\":null,"
         "\"paletteId\":null,\"scaleOnly\":true}";
}

}  // namespace

TEST(Invoke, PrintsEventsThenTheReply) {
  TempFolder t;
  auto run = invoke("", "convert_images", job_args(t, 2));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[0], "event conversion-progress {\"current\":0,\"total\":2,\"currentFile\":\"f0.png\"}");
  EXPECT_EQ(run.lines[3], "event conversion-progress {\"current\":2,\"total\":2,\"currentFile\":\"f1.png\"}");
  EXPECT_EQ(run.lines[4], "ok {\"success\":2,\"failed\":0,\"skipped\":0,\"failureLogs\":[]}");
}

TEST(Invoke, RejectionsExitWithOne) {
  auto unknown = invoke("", "no_such_command", "{}");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.lines, std::vector<std::string>{"err \"Command no_such_command not found\""});
  auto missing = invoke("", "is_directory", "{}");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.lines, std::vector<std::string>{
                               "err \"invalid args `path` for command `is_directory`: command is_directory missing "
                               "required key path\""});
  EXPECT_EQ(invoke("", "is_directory", "not json").status, 2);
}

TEST(Invoke, SendsJobControlFromItsOwnThread) {
  struct Case {
    const char* options;
    std::size_t lines;
    const char* reply;
  } cases[] = {
      // The first event comes before the first file: that file is finished, the others are skipped.
      {"--cancel-after 1", 3, "ok {\"success\":1,\"failed\":0,\"skipped\":2,\"failureLogs\":[]}"},
      {"--pause-after 2 --cancel-after 2", 3, "ok {\"success\":1,\"failed\":0,\"skipped\":2,\"failureLogs\":[]}"},
      {"--cancel-after 4", 5, "ok {\"success\":2,\"failed\":0,\"skipped\":1,\"failureLogs\":[]}"},
      {"--pause-after 2 --resume-after 200", 7, "ok {\"success\":3,\"failed\":0,\"skipped\":0,\"failureLogs\":[]}"},
  };
  for (const auto& c : cases) {
    TempFolder t;
    auto run = invoke(c.options, "convert_images", job_args(t, 3));
    EXPECT_EQ(run.status, 0) << c.options;
    EXPECT_EQ(run.lines.size(), c.lines) << c.options;
    ASSERT_FALSE(run.lines.empty()) << c.options;
    EXPECT_EQ(run.lines.back(), c.reply) << c.options;
  }
}
