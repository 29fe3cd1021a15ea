// engine_bench: runs the pixel-art engine on one file, or times its fast path against the plain one.
//
//   engine_bench render INPUT OUTPUT.png [--colors N] [--grid G] [--palette R,G,B/R,G,B/...]
//   engine_bench compare [INPUT] [--colors N] [--grid G] [--runs R]
//   engine_bench make-photo OUTPUT.png [--width W] [--height H]
//   engine_bench hash [big]
//
// hash prints a digest of the fast reduction's image for a fixed set of images and colour counts at
// every instruction-set level, and of a few whole conversions; two builds that print the same digests
// give the same bytes. "big" adds the 3000x3000 cases (large clusters at many colours).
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
#include <span>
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
               "  engine_bench make-photo OUTPUT.png [--width W] [--height H]\n"
               "  engine_bench hash [big]\n");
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

  if (mode == "hash") {
    bool big = false;
    for (const auto& a : o.positional) {
      if (a != "big") return usage();
      big = true;
    }
    return hash_mode(big);
  }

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
