// png_bench: what enlarging a conversion's output costs, measured side by side in one run.
//
//   png_bench INPUT [--colors N] [--factor F] [--runs R]
//
// Converts INPUT (for example the 1500x1000 photo that `engine_bench make-photo` writes) into a
// temporary folder with automatic grid detection and N colours (default 16), once without enlargement
// and once enlarged F times (default 4), alternating, R times each (default 21), and prints the medians
// and the median of the runs' ratios (each run times the two side by side). It also encodes that enlarged image both
// ways, row by row as the program does and with every row scored by libspng, and prints their medians, their ratio and
// whether the bytes agree. Times are the processor time of the one thread that does all the work.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/convert_file.h"
#include "dot_smither/dot_smither.h"
#include "image/image.h"
#include "spng_reference.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor time of the calling thread that f takes: on a shared machine it varies much less than
// the wall time, and everything measured here runs on this thread.
template <class F>
double seconds(F&& f) {
  const double t0 = thread_seconds();
  f();
  return thread_seconds() - t0;
}

int usage() {
  std::fprintf(stderr, "usage: png_bench INPUT [--colors N] [--factor F] [--runs R]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace tessary;
  if (argc < 2) return usage();
  const std::string input = argv[1];
  uint32_t colors = 16, factor = 4, runs = 21;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const long value = std::atol(argv[i + 1]);
    if (value < 1) return usage();
    if (flag == "--colors")
      colors = uint32_t(value);
    else if (flag == "--factor")
      factor = uint32_t(value);
    else if (flag == "--runs")
      runs = uint32_t(value);
    else
      return usage();
  }
  if (factor < 2) return usage();

  std::vector<uint8_t> bytes;
  {
    std::ifstream f(input, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  const fs::path folder = fs::temp_directory_path() / ("png_bench." + std::to_string(getpid()));
  fs::create_directories(folder);

  commands::ConvertOptions options;
  options.palette_size = colors;
  options.color_count = colors;
  options.filename_template = "out";
  auto convert = [&](uint32_t scale) {
    options.scale_factor = scale;
    auto done = commands::convert_one_file(input, folder.string(), options);
    if (!done.ok()) {
      std::fprintf(stderr, "conversion failed: %s\n", done.error().c_str());
      std::exit(1);
    }
    fs::remove(folder / "out.png");
  };

  // The enlarged image that the conversion encodes.
  auto art = dot_smither::render_pixel_art(bytes, colors, std::nullopt, std::nullopt);
  if (!art.ok()) {
    std::fprintf(stderr, "conversion failed: %s\n", art.error().display().c_str());
    return 1;
  }
  auto enlarged_png = commands::upscale_png(art->png, factor);
  if (!enlarged_png.ok()) {
    std::fprintf(stderr, "enlargement failed: %s\n", enlarged_png.error().c_str());
    return 1;
  }
  auto enlarged = image::decode_image(*enlarged_png);
  image::Image rgba_image;
  rgba_image.width = enlarged->width;
  rgba_image.height = enlarged->height;
  rgba_image.channels = 4;
  rgba_image.bit_depth = 8;
  rgba_image.data = image::image_to_rgba8(*enlarged);
  const std::vector<uint8_t>& rgba = rgba_image.data;
  std::printf("%s: %zu bytes, %u colours, output %ux%u enlarged x%u, %u runs\n", input.c_str(), bytes.size(), colors,
              enlarged->width / factor, enlarged->height / factor, factor, runs);

  std::vector<double> plain, scaled, pair_ratios, row_by_row, scored, encode_ratios;
  convert(1);  // warm the caches once
  for (uint32_t run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      plain.push_back(seconds([&] { convert(1); }));
      scaled.push_back(seconds([&] { convert(factor); }));
    } else {
      scaled.push_back(seconds([&] { convert(factor); }));
      plain.push_back(seconds([&] { convert(1); }));
    }
    pair_ratios.push_back(scaled.back() / plain.back());
  }
  bool same = true;
  for (uint32_t run = 0; run < runs; ++run) {
    std::vector<uint8_t> a, b;
    row_by_row.push_back(
        seconds([&] { a = image::encode_png_rgba8(enlarged->width, enlarged->height, rgba).value(); }));
    scored.push_back(seconds([&] { b = image::testing::scored_encode(rgba_image); }));
    encode_ratios.push_back(scored.back() / row_by_row.back());
    same = same && a == b;
  }
  fs::remove_all(folder);

  const double p = median(plain), s = median(scaled), r = median(row_by_row), q = median(scored);
  std::printf("conversion x1: %.4f s\nconversion x%u: %.4f s\nratio x%u/x1: %.3f (median of the runs' ratios)\n", p,
              factor, s, factor, median(pair_ratios));
  std::printf("encode enlarged, row by row: %.4f s\nencode enlarged, every row scored: %.4f s\n", r, q);
  std::printf("ratio scored/row by row: %.3f (median of the runs' ratios)\nidentical bytes: %s\n",
              median(encode_ratios), same ? "yes" : "no");
  return same ? 0 : 1;
}
