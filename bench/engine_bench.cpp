// engine_bench: runs the pixel-art engine on one file, or times its fast path against the plain one.
//
//   engine_bench render INPUT OUTPUT.png [--colors N] [--grid G] [--palette R,G,B/R,G,B/...]
//   engine_bench compare [INPUT] [--colors N] [--grid G] [--runs R]
//   engine_bench make-photo OUTPUT.png [--width W] [--height H]
//   engine_bench hash [big]
//   engine_bench seeding [INPUT] [--colors N] [--runs R]
//   engine_bench batch [--files N] [--width S] [--draw D] [--scale F] [--colors N] [--runs R]
//   engine_bench goals [--before BIN] [--magick BIN] [--runs R] [big]
//
// hash prints a digest of the fast reduction's image for a fixed set of images and colour counts at
// every instruction-set level, and of a few whole conversions; two builds that print the same digests
// give the same bytes. "big" adds the 3000x3000 cases (large clusters at many colours).
//
// seeding times, side by side in one run, the whole conversion, the seeding of the centroids alone (from
// a ready colour table) and the bare chain of the seeding's running sums (k - 1 passes of dependent
// single-precision adds over all points), and prints the ratios of their medians, and of the first
// whole conversion (on memory fresh from the system) to the chain's median.
//
// batch converts N sprites of S x S dots (default 300 of 64 x 64, transparent around the figure), each
// drawn D times larger (default 8: files of 512 x 512 pixels), and enlarges each result F times (default
// 4, the setting's default), as a batch conversion does file by file; prints files a second and the
// share of the enlargement (resize and PNG encoding) in the conversion.
//
// goals runs this program (and BIN of --before, an engine_bench of another build, in turns with it) as
// whole processes on generated photos and prints the ratios that matter: seconds per megapixel from
// 1.5 MP to 16 MP at 64 colours, from 1.5 MP to 64 MP at 256 colours (with "big"), the fast path against
// the plain one at 256 colours, the whole conversion against the seeding (medians of 5 conversions in
// one process, and the first of them), the batch of sprites, and a
// 16 MP photo at 256 colours against ImageMagick "convert +dither -colors 256" (--magick, default
// /usr/bin/convert; skipped when missing). Medians of R interleaved runs (default 3).
//
// Without INPUT, compare uses a 1500x1000 photo-like image (smooth noise) made in memory.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "commands/convert_file.h"
#include "dot_smither/engine.h"
#include "dot_smither/kmeans.h"
#include "image/image.h"

using namespace tessary;
using namespace tessary::dot_smither;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  engine_bench render INPUT OUTPUT.png [--colors N] [--grid G] [--palette R,G,B/...]\n"
               "  engine_bench compare [INPUT] [--colors N] [--grid G] [--runs R]\n"
               "  engine_bench make-photo OUTPUT.png [--width W] [--height H]\n"
               "  engine_bench hash [big]\n"
               "  engine_bench seeding [INPUT] [--colors N] [--runs R]\n"
               "  engine_bench batch [--files N] [--width S] [--draw D] [--scale F] [--colors N] [--runs R]\n"
               "  engine_bench goals [--before BIN] [--magick BIN] [--runs R] [big]\n");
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
RgbaImage make_photo_rgba(uint32_t w, uint32_t h) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> phase(0, 6.283185307179586), freq(0.002, 0.02);
  std::normal_distribution<double> grain(0.0, 6.0);
  double f[3][4][3];
  for (auto& ch : f)
    for (auto& wave : ch) wave[0] = freq(rng), wave[1] = freq(rng), wave[2] = phase(rng);
  RgbaImage img(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double v = 128;
        for (auto& wave : f[c]) v += 28 * std::sin(wave[0] * x + wave[1] * y + wave[2]);
        v += grain(rng);
        img.pixels[(uint64_t(y) * w + x) * 4 + c] = uint8_t(std::clamp(std::lround(v), 0l, 255l));
      }
      img.pixels[(uint64_t(y) * w + x) * 4 + 3] = 255;
    }
  }
  return img;
}

std::vector<uint8_t> png_of(const RgbaImage& img) {
  image::Image out;
  out.width = img.width;
  out.height = img.height;
  out.channels = 3;
  out.bit_depth = 8;
  out.data.resize(out.byte_size());
  for (uint64_t i = 0; i < uint64_t(img.width) * img.height; ++i) {
    for (int c = 0; c < 3; ++c) out.data[3 * i + c] = img.pixels[4 * i + c];
  }
  return *image::encode_png(out);
}

std::vector<uint8_t> make_photo(uint32_t w, uint32_t h) { return png_of(make_photo_rgba(w, h)); }

uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The images of the digest run: photo-like, with transparency, few colours, one large flat region
// (clusters whose sums pass 2^24), small sprites.
int hash_mode(bool big) {
  struct Case {
    std::string name;
    RgbaImage image;
    std::vector<uint64_t> counts;
  };
  std::vector<Case> cases;
  cases.push_back({"photo 1500x1000", make_photo_rgba(1500, 1000), {1, 2, 5, 16, 32, 33, 64, 100, 256}});
  {
    RgbaImage img = make_photo_rgba(600, 400);
    std::mt19937 rng(7);
    for (size_t i = 3; i < img.pixels.size(); i += 4) {
      const uint32_t v = rng() % 4;
      img.pixels[i] = uint8_t(v == 0 ? 0 : v == 1 ? 128 : 255);
    }
    cases.push_back({"photo with transparency 600x400", img, {3, 16, 33, 200, 300}});
  }
  {
    std::mt19937 rng(3);
    RgbaImage few(300, 200);
    const uint8_t pal[6][4] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {250, 10, 10, 255},
                               {10, 250, 10, 200}, {128, 128, 128, 255}, {129, 127, 128, 255}};
    for (size_t i = 0; i < few.pixels.size(); i += 4) std::copy_n(pal[rng() % 6], 4, few.pixels.begin() + i);
    cases.push_back({"few colours 300x200", few, {1, 3, 6, 8, 300}});
  }
  {
    RgbaImage flat = make_photo_rgba(1000, 1000);
    for (size_t i = 0; i < flat.pixels.size() * 3 / 5; i += 4) flat.pixels[i] = 251, flat.pixels[i + 1] = 187;
    cases.push_back({"large flat region 1000x1000", flat, {1, 2, 4, 20, 40, 64, 256}});
  }
  cases.push_back({"photo 2000x2000", make_photo_rgba(2000, 2000), {16, 33, 64, 256}});
  if (big) cases.push_back({"photo 3000x3000", make_photo_rgba(3000, 3000), {32, 64, 256}});
  uint64_t all = 14695981039346656037ull;
  for (const auto& c : cases) {
    for (uint64_t count : c.counts) {
      for (VectorLevel level : {VectorLevel::Baseline, VectorLevel::Avx2, VectorLevel::Avx512}) {
        limit_vector_level(level);
        auto r = kmeans_quantize(c.image, PixelArtConfig::with_color_count(count));
        if (!r) {
          std::printf("error=%s\n", r.error().display().c_str());
          return 3;
        }
        const uint64_t h = fnv1a(r->pixels);
        all = (all ^ h) * 1099511628211ull;
        std::printf("%s colors=%llu level=%d digest=%016llx\n", c.name.c_str(), (unsigned long long)count, int(level),
                    (unsigned long long)h);
        std::fflush(stdout);
      }
    }
  }
  limit_vector_level(VectorLevel::Avx512);
  // Whole conversions: the photo at 16 and 256 colours, a sprite drawn 8x larger.
  {
    const std::vector<uint8_t> photo = make_photo(1500, 1000);
    RgbaImage sprite = make_photo_rgba(64, 64), big_sprite(512, 512);
    for (uint32_t y = 0; y < 512; ++y)
      for (uint32_t x = 0; x < 512; ++x)
        std::copy_n(sprite.pixels.begin() + (uint64_t(y / 8) * 64 + x / 8) * 4, 4,
                    big_sprite.pixels.begin() + (uint64_t(y) * 512 + x) * 4);
    const std::vector<uint8_t> sprite_png = png_of(big_sprite);
    const struct {
      const char* name;
      const std::vector<uint8_t>& bytes;
      uint32_t colors;
    } renders[] = {{"render photo", photo, 16}, {"render photo", photo, 256}, {"render sprite", sprite_png, 16}};
    for (const auto& r : renders) {
      auto out = render_pixel_art(r.bytes, r.colors, std::nullopt, std::nullopt);
      if (!out) {
        std::printf("error=%s\n", out.error().display().c_str());
        return 3;
      }
      const uint64_t h = fnv1a(out->png);
      all = (all ^ h) * 1099511628211ull;
      std::printf("%s colors=%u grid=%u digest=%016llx\n", r.name, r.colors, out->grid_size, (unsigned long long)h);
    }
  }
  std::printf("all=%016llx\n", (unsigned long long)all);
  return 0;
}

struct Options {
  std::vector<std::string> positional;
  uint32_t colors = 16;
  std::optional<uint32_t> grid;
  std::optional<std::vector<Rgb>> palette;
  uint32_t runs = 3, width = 1500, height = 1000;
  std::optional<uint32_t> files, scale, draw;
  std::string before, magick = "/usr/bin/convert";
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
    } else if (a == "--files" || a == "--scale" || a == "--draw") {
      uint32_t v;
      if (!number(v) || v == 0) return false;
      (a == "--files" ? o.files : a == "--scale" ? o.scale : o.draw) = v;
    } else if (a == "--before" || a == "--magick") {
      auto v = value();
      if (!v) return false;
      (a == "--before" ? o.before : o.magick) = *v;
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

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::optional<RgbaImage> rgba_of(std::span<const uint8_t> bytes) {
  auto d = image::decode_image(bytes);
  if (!d || d->bit_depth != 8 || d->channels < 3) return std::nullopt;
  RgbaImage img(d->width, d->height);
  for (uint64_t i = 0; i < uint64_t(d->width) * d->height; ++i) {
    for (int c = 0; c < 3; ++c) img.pixels[4 * i + c] = d->data[i * d->channels + c];
    img.pixels[4 * i + 3] = d->channels == 4 ? d->data[i * 4 + 3] : 255;
  }
  return img;
}

// Whole conversion, seeding alone and the bare chain of its running sums, interleaved.
int seeding_mode(const Options& o) {
  std::vector<uint8_t> bytes;
  RgbaImage img;
  if (o.positional.empty()) {
    img = make_photo_rgba(o.width, o.height);
    bytes = png_of(img);
    std::printf("input=photo-like %ux%u\n", o.width, o.height);
  } else {
    auto decoded = read_file(o.positional[0], bytes) ? rgba_of(bytes) : std::nullopt;
    if (!decoded) {
      std::fprintf(stderr, "cannot read %s as an 8-bit colour image\n", o.positional[0].c_str());
      return 1;
    }
    img = std::move(*decoded);
    std::printf("input=%s\n", o.positional[0].c_str());
  }
  const kmeans::VectorSets sets = kmeans::usable_vector_sets();
  const kmeans::ColorTable table = kmeans::build_color_table(img, o.colors, sets);
  const uint64_t n = table.point_color.size();
  if (n == 0) return 1;
  const uint64_t k = std::min<uint64_t>(o.colors, n);
  std::vector<float> weights(n);
  for (uint64_t i = 0; i < n; ++i) weights[i] = float(table.rgb[i] & 0xFF);
  std::vector<double> whole, seeding, chain;
  volatile float sink = 0;
  for (uint32_t run = 0; run < o.runs; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = render_pixel_art(bytes, o.colors, o.grid, std::nullopt);
    whole.push_back(seconds_since(t0));
    if (!r) return 3;
    t0 = std::chrono::steady_clock::now();
    const kmeans::Centroids c = kmeans::seed_centroids(table, k, PixelArtConfig{}.seed, sets);
    seeding.push_back(seconds_since(t0));
    sink = c.r.back();
    t0 = std::chrono::steady_clock::now();
    for (uint64_t step = 1; step < k; ++step) {
      float sum = 0.0f;
      for (uint64_t i = 0; i < n; ++i) sum = sum + weights[i];
      sink = sum;
    }
    chain.push_back(seconds_since(t0));
  }
  (void)sink;
  const double w = median(whole), s = median(seeding), c = median(chain);
  std::printf("colors=%u runs=%u\nwhole_median=%.4fs\nseeding_median=%.4fs\nchain_median=%.4fs\n", o.colors, o.runs, w,
              s, c);
  std::printf("whole_over_seeding=%.3f\nwhole_over_chain=%.3f\nseeding_over_chain=%.3f\n", w / s, w / c, s / c);
  // The first conversion of the process, on memory fresh from the system, against the chain's median.
  std::printf("whole_first=%.4fs\nwhole_first_over_chain=%.3f\n", whole[0], whole[0] / c);
  return 0;
}

// A sprite: a transparent square with a figure of a few flat colours and a darker outline.
RgbaImage make_sprite(uint32_t side, uint32_t seed) {
  std::mt19937 rng(seed);
  RgbaImage img(side, side);
  uint8_t pal[12][3];
  for (auto& c : pal)
    for (auto& v : c) v = uint8_t(rng() % 256);
  const double cx = side / 2.0, cy = side / 2.0, r0 = side * 0.42;
  std::uniform_real_distribution<double> wobble(0.8, 1.0);
  const double a = wobble(rng), b = wobble(rng);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const double dx = (x - cx) / (r0 * a), dy = (y - cy) / (r0 * b), d = std::sqrt(dx * dx + dy * dy);
      if (d > 1.0) continue;
      uint8_t* p = img.pixels.data() + (uint64_t(y) * side + x) * 4;
      const uint8_t* c = d > 0.9 ? pal[0] : pal[1 + (x / 6 + y / 5 + (x * y) % 7) % 11];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  }
  return img;
}

std::vector<uint8_t> rgba_png_of(const RgbaImage& img) {
  return *image::encode_png_rgba8(img.width, img.height, img.pixels);
}

int batch_mode(const Options& o) {
  namespace fs = std::filesystem;
  const uint32_t files = o.files.value_or(300), side = o.positional.empty() && o.width != 1500 ? o.width : 64;
  const uint32_t scale = o.scale.value_or(4), draw = o.draw.value_or(8);
  const fs::path dir = fs::temp_directory_path() / ("engine_bench_batch_" + std::to_string(getpid()));
  const fs::path in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  std::vector<std::string> inputs;
  for (uint32_t f = 0; f < files; ++f) {
    const std::string path = (in / ("sprite" + std::to_string(f) + ".png")).string();
    const RgbaImage sprite = make_sprite(side, 1000 + f);
    RgbaImage drawn(side * draw, side * draw);
    for (uint32_t y = 0; y < drawn.height; ++y)
      for (uint32_t x = 0; x < drawn.width; ++x)
        std::copy_n(sprite.pixels.begin() + (uint64_t(y / draw) * side + x / draw) * 4, 4,
                    drawn.pixels.begin() + (uint64_t(y) * drawn.width + x) * 4);
    if (!write_file(path, rgba_png_of(drawn))) return 1;
    inputs.push_back(path);
  }
  commands::ConvertOptions options;
  options.palette_size = o.colors;
  options.color_count = o.colors;
  options.scale_factor = scale;
  options.filename_template = "{original}_{colors}";
  std::vector<double> rate, share;
  for (uint32_t run = 0; run < o.runs; ++run) {
    fs::remove_all(out);
    fs::create_directories(out);
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& path : inputs) {
      if (!commands::convert_one_file(path, out.string(), options).ok()) {
        std::printf("error=%s\n", path.c_str());
        return 3;
      }
    }
    rate.push_back(files / seconds_since(t0));
    // The same conversions once more, the engine and the enlargement timed apart.
    double engine = 0, enlarge = 0;
    for (const auto& path : inputs) {
      std::vector<uint8_t> bytes;
      read_file(path, bytes);
      t0 = std::chrono::steady_clock::now();
      auto art = render_pixel_art(bytes, o.colors, std::nullopt, std::nullopt);
      engine += seconds_since(t0);
      if (!art) return 3;
      t0 = std::chrono::steady_clock::now();
      auto up = commands::upscale_png(art->png, scale);
      enlarge += seconds_since(t0);
      if (!up.ok()) return 3;
    }
    share.push_back(enlarge / (engine + enlarge));
  }
  fs::remove_all(dir);
  std::printf("files=%u side=%u draw=%u scale=%u colors=%u runs=%u\nfiles_per_second=%.2f\nenlarge_share=%.3f\n", files,
              side, draw, scale, o.colors, o.runs, median(rate), median(share));
  return 0;
}

// Wall time of one shell command; its output captured.
double timed_command(const std::string& cmd, std::string* output = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::string text;
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, got);
  const int rc = pclose(p);
  const double s = seconds_since(t0);
  if (output) *output = text;
  return rc == 0 ? s : -1;
}

double value_of(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 1);
}

std::string load_average() {
  std::vector<uint8_t> l;
  read_file("/proc/loadavg", l);
  std::string s(l.begin(), l.end());
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

int goals_mode(const Options& o) {
  namespace fs = std::filesystem;
  bool big = false;
  for (const auto& a : o.positional) {
    if (a != "big") return usage();
    big = true;
  }
  const fs::path dir = fs::temp_directory_path() / ("engine_bench_goals_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Photo {
    const char* name;
    uint32_t w, h;
  };
  std::vector<Photo> photos = {{"p1", 1500, 1000}, {"p16", 4000, 4000}};
  if (big) photos.push_back({"p64", 8000, 8000});
  for (const auto& ph : photos) {
    if (!write_file((dir / (std::string(ph.name) + ".png")).string(), make_photo(ph.w, ph.h))) return 1;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::pair<std::string, std::string>> bins = {{"this", self}};
  if (!o.before.empty()) bins.push_back({"before", o.before});
  const bool magick = access(o.magick.c_str(), X_OK) == 0;
  const std::string d = dir.string() + "/";
  std::printf("load at start: %s\n", load_average().c_str());
  std::fflush(stdout);
  // Per build: named figures over the runs.
  std::vector<std::map<std::string, std::vector<double>>> figures(bins.size());
  std::vector<double> magick_times;
  for (uint32_t run = 0; run < o.runs; ++run) {
    // The builds take turns in going first.
    for (size_t turn = 0; turn < bins.size(); ++turn) {
      const size_t b = (turn + run) % bins.size();
      auto& f = figures[b];
      const std::string bin = bins[b].second;
      auto render = [&](const char* photo, int colors) {
        return timed_command(bin + " render " + d + photo + ".png " + d + "out.png --colors " + std::to_string(colors));
      };
      f["render p1 64"].push_back(render("p1", 64));
      f["render p16 64"].push_back(render("p16", 64));
      f["render p1 256"].push_back(render("p1", 256));
      f["render p16 256"].push_back(render("p16", 256));
      if (big && run == 0) f["render p64 256"].push_back(render("p64", 256));
      std::string text;
      timed_command(bin + " compare --colors 256 --runs 1", &text);
      f["compare speedup"].push_back(value_of(text, "speedup"));
      f["compare identical"].push_back(text.find("identical=yes") != std::string::npos ? 1 : 0);
      timed_command(bin + " seeding --colors 256 --runs 5", &text);
      f["whole over seeding"].push_back(value_of(text, "whole_over_seeding"));
      f["whole over chain"].push_back(value_of(text, "whole_over_chain"));
      f["first whole over chain"].push_back(value_of(text, "whole_first_over_chain"));
      timed_command(bin + " batch --runs 1", &text);
      f["batch files/s"].push_back(value_of(text, "files_per_second"));
      f["batch enlarge share"].push_back(value_of(text, "enlarge_share"));
    }
    if (magick) {
      magick_times.push_back(timed_command(o.magick + " " + d + "p16.png +dither -colors 256 " + d + "magick.png"));
    }
    std::printf("run %u done, load %s\n", run + 1, load_average().c_str());
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  for (size_t b = 0; b < bins.size(); ++b) {
    auto m = [&](const char* key) { return median(figures[b][key]); };
    std::printf("[%s] %s\n", bins[b].first.c_str(), bins[b].second.c_str());
    const double p1_64 = m("render p1 64") / 1.5, p16_64 = m("render p16 64") / 16;
    const double p1_256 = m("render p1 256") / 1.5;
    std::printf("  64 colours: %.3f s/MP at 1.5 MP, %.3f s/MP at 16 MP, ratio %.2f (goal <= 1.3)\n", p1_64, p16_64,
                p16_64 / p1_64);
    if (big) {
      const double p64_256 = m("render p64 256") / 64;
      std::printf("  256 colours: %.3f s/MP at 1.5 MP, %.3f s/MP at 64 MP, ratio %.2f (goal <= 1.5)\n", p1_256, p64_256,
                  p64_256 / p1_256);
    }
    std::printf("  compare at 256 colours: fast path %.2fx the plain one, identical %s (goal >= 20)\n",
                m("compare speedup"), m("compare identical") == 1 ? "yes" : "NO");
    std::printf("  1.5 MP at 256 colours: whole %.2fx the seeding alone, %.2fx its bare chain (goal <= 1.3)",
                m("whole over seeding"), m("whole over chain"));
    // Builds whose seeding mode does not print the first conversion give -1 here.
    if (m("first whole over chain") > 0) std::printf("; the first conversion %.2fx", m("first whole over chain"));
    std::printf("\n");
    std::printf("  batch of 300 sprites 64x64 drawn 8x larger, enlarged 4x: %.2f files/s, enlargement %.1f %% of it\n",
                m("batch files/s"), 100 * m("batch enlarge share"));
    if (magick) {
      std::printf("  16 MP at 256 colours: %.2f s, ImageMagick %.2f s, ImageMagick/this %.2f (goal >= 2)\n",
                  m("render p16 256"), median(magick_times), median(magick_times) / m("render p16 256"));
    }
  }
  if (bins.size() == 2) {
    auto ratio = [&](const char* key) { return median(figures[1][key]) / median(figures[0][key]); };
    std::printf("[before / this]\n  render 1.5 MP 64: %.2f, 16 MP 64: %.2f, 1.5 MP 256: %.2f, 16 MP 256: %.2f\n",
                ratio("render p1 64"), ratio("render p16 64"), ratio("render p1 256"), ratio("render p16 256"));
    if (big) std::printf("  render 64 MP 256: %.2f\n", ratio("render p64 256"));
    std::printf("  batch files/s this / before: %.2f (goal >= 1.3)\n", 1 / ratio("batch files/s"));
  }
  std::printf("load at end: %s\n", load_average().c_str());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  Options o;
  if (!parse(argc, argv, o)) return usage();

  if (mode == "hash") {
    bool big = false;
    for (const auto& a : o.positional) {
      if (a != "big") return usage();
      big = true;
    }
    return hash_mode(big);
  }

  if (mode == "seeding") {
    if (o.positional.size() > 1) return usage();
    return seeding_mode(o);
  }
  if (mode == "batch") return o.positional.empty() ? batch_mode(o) : usage();
  if (mode == "goals") return goals_mode(o);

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
