// The invoke harness, run as its own process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "json/json.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

using support::TempFolder;

namespace {

// status is the tool's exit code. It stays -1 when popen fails or the tool did not exit normally.
// lines holds its standard output, split at each newline.
struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Wraps s in single quotes for the shell. Each quote inside s becomes '\'' (close the quote, add
// an escaped quote, open again), so "it's" becomes 'it'\''s'.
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

// options is added without quoting, so a string such as "--pause-after 2 --cancel-after 2" splits
// into separate words. Only standard output is captured, because standard error goes to /dev/null.
ToolRun invoke(const std::string& options, const std::string& name, const std::string& args) {
  std::string cmd =
      std::string(TESSARY_INVOKE_PATH) + " " + options + " " + quote(name) + " " + quote(args) + " 2>/dev/null";
  ToolRun run;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return run;
  std::string all;
  char buf[4096];
  // All output is read until end of file before pclose, so the tool never blocks on a full pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  int st = ::pclose(p);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(all);
  // getline gives no empty last entry for the final newline, so the line counts in the tests are
  // exact.
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// Writes `files` small PNGs named f0.png, f1.png and so on under "in" and creates "out". It
// returns the convert_images arguments as JSON with scaleOnly set.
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
  // Two files give five lines: four progress events and then the reply. Only the first, fourth and
  // last lines are checked.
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
  // Arguments that are not JSON exit with 2, apart from the code 1 used for unknown commands and
  // missing keys. The output of this case is not checked.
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
  // Each case gets a new folder, so outputs from an earlier case cannot push later names to "(1)".
  for (const auto& c : cases) {
    TempFolder t;
    auto run = invoke(c.options, "convert_images", job_args(t, 3));
    EXPECT_EQ(run.status, 0) << c.options;
    // The first test shows that a run which finishes every file prints two events per file and
    // then the reply, so three files give the 7 lines of the resume case.
    EXPECT_EQ(run.lines.size(), c.lines) << c.options;
    ASSERT_FALSE(run.lines.empty()) << c.options;
    EXPECT_EQ(run.lines.back(), c.reply) << c.options;
  }
}

TEST(Invoke, ABatchUnderAFileSizeLimitFailsTheLargeFilesAndGoesOn) {
  TempFolder t;
  // Noise does not compress: these PNGs are about 64 KB, the limit below is 16 KB.
  for (const char* n : {"big1.png", "big2.png"}) {
    support::write_bytes(t / ("in/" + std::string(n)), fixtures::noise_png(128, 128));
  }
  for (const char* n : {"small1.png", "small2.png"})
    support::write_bytes(t / ("in/" + std::string(n)), fixtures::png_bytes(4, 4));
  support::make_dirs(t / "out");
  const std::string args = "{\"parentFolder\":\"" + t / "in" + "\",\"folders\":[\"" + t / "in" +
                           "\"],\"outputPath\":\"" + t / "out" +
                           "\",\"paletteSize\":16,\"scaleFactor\":1,\"filenameTemplate\":\"{original}\","
                           "\"gridSize\":null,\"paletteId\":null,\"scaleOnly\":true}";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // Flushes the stdio buffers before fork, so text buffered in the parent is not written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the program does at start-up: a write past the limit fails with EFBIG instead of killing.
    std::signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both 16 KiB. They are set in the child only, and execl keeps
    // them for the tool.
    rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(TESSARY_INVOKE_PATH, "invoke", "start_batch_conversion", args.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string all;
  char buf[4096];
  // The parent closed its write end, so read returns 0 once the tool has exited.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // If the tool is ended by a signal, such as SIGXFSZ, the test fails here and prints the signal's
  // number.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The reply comes after all events, so the last "ok {" is taken. The +3 skips "ok " and leaves
  // only the JSON.
  const std::size_t reply = all.rfind("ok {");
  ASSERT_NE(reply, std::string::npos) << all;
  auto result = tessary::json::Json::parse(all.substr(reply + 3));
  EXPECT_EQ(result.at("success"), 2);
  EXPECT_EQ(result.at("failed"), 2);
  std::vector<std::string> failed;
  for (const auto& log : result.at("failureLogs")) {
    failed.push_back(log.at("fileName"));
    // The reason is a fixed prefix followed by the system's text for EFBIG.
    EXPECT_EQ(log.at("reason"), "ファイル保存失敗: File too large");
  }
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{"big1.png", "big2.png"}));
  std::vector<std::string> written;
  // Only the two small files may be present, which shows that a large file's failed write left
  // nothing in the output folder.
  for (const auto& e : std::filesystem::directory_iterator(t / "out")) written.push_back(e.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"small1.png", "small2.png"}));  // no part of a large one
}
