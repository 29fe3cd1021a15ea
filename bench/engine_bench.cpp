// engine_bench: runs the pixel-art engine on one file, or times its fast path against the plain one.
//
//   engine_bench render INPUT OUTPUT.png [--colors N] [--grid G] [--palette R,G,B/R,G,B/...]
//   engine_bench compare [INPUT] [--colors N] [--grid G] [--runs R]
//   engine_bench make-photo OUTPUT.png [--width W] [--height H]
//
// Without INPUT, compare uses a 1500x1000 photo-like image (smooth noise) made in memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dot_smither/engine.h"
#include "image/image.h"

using namespace tessary;
using namespace tessary::dot_smither;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  engine_bench render INPUT OUTPUT.png [--colors N] [--grid G] [--palette R,G,B/...]\n"
               "  engine_bench compare [INPUT] [--colors N] [--grid G] [--runs R]\n"
               "  engine_bench make-photo OUTPUT.png [--width W] [--height H]\n");
  return 2;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

std::optional<uint32_t> parse_u32(const std::string& s) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long long v = std::stoull(s);
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return uint32_t(v);
}

std::optional<std::vector<Rgb>> parse_palette(const std::string& s) {
  std::vector<Rgb> colors;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = std::min(s.find('/', start), s.size());
    const std::string item = s.substr(start, end - start);
    uint32_t v[3];
    size_t p = 0;
    for (int c = 0; c < 3; ++c) {
      const size_t comma = c < 2 ? item.find(',', p) : item.size();
      if (comma == std::string::npos) return std::nullopt;
      auto n = parse_u32(item.substr(p, comma - p));
      if (!n || *n > 255) return std::nullopt;
      v[c] = *n;
      p = comma + 1;
    }
    colors.push_back({uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])});
    start = end + 1;
  }
  return colors;
}

// Smooth noise: a few low-frequency waves per channel plus per-pixel grain, so that nearly every pixel
// has a colour of its own, as in a photograph.
std::vector<uint8_t> make_photo(uint32_t w, uint32_t h) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> phase(0, 6.283185307179586), freq(0.002, 0.02);
  std::normal_distribution<double> grain(0.0, 6.0);
  double f[3][4][3];
  for (auto& ch : f)
    for (auto& wave : ch) wave[0] = freq(rng), wave[1] = freq(rng), wave[2] = phase(rng);
  image::Image img;
  img.width = w;
  img.height = h;
  img.channels = 3;
  img.bit_depth = 8;
  img.data.resize(img.byte_size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double v = 128;
        for (auto& wave : f[c]) v += 28 * std::sin(wave[0] * x + wave[1] * y + wave[2]);
        v += grain(rng);
        img.data[(uint64_t(y) * w + x) * 3 + c] = uint8_t(std::clamp(std::lround(v), 0l, 255l));
      }
    }
  }
  return *image::encode_png(img);
}

struct Options {
  std::vector<std::string> positional;
  uint32_t colors = 16;
  std::optional<uint32_t> grid;
  std::optional<std::vector<Rgb>> palette;
  uint32_t runs = 3, width = 1500, height = 1000;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    auto number = [&](uint32_t& out) {
      auto v = value();
      auto n = v ? parse_u32(*v) : std::nullopt;
      if (!n) return false;
      out = *n;
      return true;
    };
    if (a == "--colors") {
      if (!number(o.colors)) return false;
    } else if (a == "--grid") {
      uint32_t g;
      if (!number(g)) return false;
      o.grid = g;
    } else if (a == "--runs") {
      if (!number(o.runs) || o.runs == 0) return false;
    } else if (a == "--width") {
      if (!number(o.width)) return false;
    } else if (a == "--height") {
      if (!number(o.height)) return false;
    } else if (a == "--palette") {
      auto v = value();
      if (!v || !(o.palette = parse_palette(*v))) return false;
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      o.positional.push_back(a);
    }
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  Options o;
  if (!parse(argc, argv, o)) return usage();

  if (mode == "make-photo") {
    if (o.positional.size() != 1) return usage();
    if (!write_file(o.positional[0], make_photo(o.width, o.height))) {
      std::fprintf(stderr, "cannot write %s\n", o.positional[0].c_str());
      return 1;
    }
    return 0;
  }

  if (mode == "render") {
    if (o.positional.size() != 2) return usage();
    std::vector<uint8_t> bytes;
    if (!read_file(o.positional[0], bytes)) {
      std::fprintf(stderr, "cannot read %s\n", o.positional[0].c_str());
      return 1;
    }
    auto r = render_pixel_art(bytes, o.colors, o.grid, o.palette);
    if (!r) {
      std::printf("error=%s\n", r.error().display().c_str());
      return 3;
    }
    if (!write_file(o.positional[1], r->png)) {
      std::fprintf(stderr, "cannot write %s\n", o.positional[1].c_str());
      return 1;
    }
    auto img = image::decode_image(r->png);
    std::printf("grid=%u width=%u height=%u\n", r->grid_size, img ? img->width : 0, img ? img->height : 0);
    return 0;
  }

  if (mode == "compare") {
    if (o.positional.size() > 1) return usage();
    std::vector<uint8_t> bytes;
    if (o.positional.empty()) {
      bytes = make_photo(o.width, o.height);
      std::printf("input=photo-like %ux%u\n", o.width, o.height);
    } else if (!read_file(o.positional[0], bytes)) {
      std::fprintf(stderr, "cannot read %s\n", o.positional[0].c_str());
      return 1;
    } else {
      std::printf("input=%s\n", o.positional[0].c_str());
    }
    std::printf("colors=%u grid=%s runs=%u\n", o.colors, o.grid ? std::to_string(*o.grid).c_str() : "auto", o.runs);
    std::vector<double> fast, plain;
    std::vector<uint8_t> fast_png, plain_png;
    for (uint32_t run = 0; run < o.runs; ++run) {
      for (EnginePath path : {EnginePath::Fast, EnginePath::Reference}) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = render_pixel_art_with(path, bytes, o.colors, o.grid, o.palette);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r) {
          std::printf("error=%s\n", r.error().display().c_str());
          return 3;
        }
        (path == EnginePath::Fast ? fast : plain).push_back(s);
        (path == EnginePath::Fast ? fast_png : plain_png) = std::move(r->png);
      }
    }
    const double f = median(fast), p = median(plain);
    std::printf("fast_median=%.4fs\nreference_median=%.4fs\nidentical=%s\n", f, p,
                fast_png == plain_png ? "yes" : "no");
    std::printf("speedup=%.2f\n", p / f);
    return fast_png == plain_png ? 0 : 4;
  }
  return usage();
}
