// thumbnail_bench: asks for the thumbnails of a folder of hostile files all at once, as the page does for
// a folder dropped on it, and reports the wall time and the peak memory of the process.
//
//   thumbnail_bench [--files N] [--side S] [--scans K]
//   thumbnail_bench [--files N] --tall H
//
// Each file is a progressive JPEG that announces S x S pixels (default 13376, just under the
// decoded-size limit) and carries K scans without data (default 500, the most the decoder takes), about
// 7 KB; or, with --tall, an all-zero grey PNG of 1 x H pixels (194 KB for 100,000,000).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "framework/command_call.h"
#include "test_files.h"

namespace fw = tessary::framework;

int main(int argc, char** argv) {
  int files = 8, scans = 500;
  unsigned side = 13376, tall = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--files")
      files = value;
    else if (flag == "--side")
      side = unsigned(value);
    else if (flag == "--scans")
      scans = value;
    else if (flag == "--tall")
      tall = unsigned(std::atol(argv[i + 1]));
    else {
      std::fprintf(stderr,
                   "usage: thumbnail_bench [--files N] [--side S] [--scans K]\n"
                   "       thumbnail_bench [--files N] --tall H\n");
      return 2;
    }
  }
  const auto folder = std::filesystem::temp_directory_path() / ("thumbnail_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto bytes = tall ? tessary::image::testing::make_tall_zero_grey_png(tall)
                          : tessary::image::testing::make_empty_scan_jpeg(uint16_t(side), scans);
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    paths.push_back((folder / ("hostile" + std::to_string(i) + (tall ? ".png" : ".jpg"))).string());
    std::ofstream(paths.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  if (tall)
    std::printf("%d files of %zu bytes, all-zero grey PNGs of 1x%u\n", files, bytes.size(), tall);
  else
    std::printf("%d files of %zu bytes announcing %ux%u with %d empty scans\n", files, bytes.size(), side, side, scans);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<fw::CommandReply>> replies;
  for (const std::string& path : paths) {
    auto promise = std::make_shared<std::promise<fw::CommandReply>>();
    replies.push_back(promise->get_future());
    tessary::commands::dispatch_command(fw::CommandCall("get_thumbnail", fw::Json{{"path", path}},
                                                        [promise](fw::CommandReply r) { promise->set_value(r); }));
  }
  int ok = 0;
  for (auto& r : replies) {
    fw::CommandReply reply = r.get();
    if (reply.ok)
      ++ok;
    else
      std::printf("rejected: %s\n", reply.json.c_str());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%d thumbnails in %.1f s, peak resident memory %.2f GiB\n", ok, seconds, usage.ru_maxrss / 1048576.0);
  std::filesystem::remove_all(folder);
  std::fflush(stdout);
  std::_Exit(0);  // the runtime's threads end with the process
}
