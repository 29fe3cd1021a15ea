// Build-time generator of the data compiled into Tessary:
//
//   tessary_gen assets OUT.cpp DIST_DIR
//       every file under DIST_DIR, brotli-compressed, as the asset table, and the script hashes;
//   tessary_gen icon OUT.cpp OUT_DIR ICON.txt
//       the pixel-art icon drawn at 256 px, the PNGs of 256, 64, 48, 32, 24 and 16 px and icon.ico in
//       OUT_DIR, and the raw 256-px RGBA as the window icon;
//   tessary_gen permissions OUT.cpp CATALOGUE.json GRANTS.json
//       the grants of the window resolved against the permission catalogue.
//
// Output files are rewritten only when their content changes.

#include <brotli/encode.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    Bytes old = read_file(path);
    if (old.size() == content.size() && std::equal(old.begin(), old.end(), content.begin())) return;
  }
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) fail("cannot write " + path.string());
}

void write_if_changed(const fs::path& path, const Bytes& content) {
  write_if_changed(path, std::string(content.begin(), content.end()));
}

// ---- SHA-256 and Base64 --------------------------------------------------------------------------

std::array<std::uint8_t, 32> sha256(const Bytes& data) {
  static const std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  Bytes msg = data;
  std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t off = 0; off < msg.size(); off += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t(msg[off + 4 * i]) << 24) | (std::uint32_t(msg[off + 4 * i + 1]) << 16) |
             (std::uint32_t(msg[off + 4 * i + 2]) << 8) | std::uint32_t(msg[off + 4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
      std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      std::uint32_t ch = (e & f) ^ (~e & g);
      std::uint32_t t1 = hh + S1 + ch + k[i] + w[i];
      std::uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      std::uint32_t t2 = S0 + maj;
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
  return out;
}

std::string base64(const std::uint8_t* data, std::size_t n) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = std::uint32_t(data[i]) << 16;
    if (i + 1 < n) v |= std::uint32_t(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out.push_back(t[(v >> 18) & 63]);
    out.push_back(t[(v >> 12) & 63]);
    out.push_back(i + 1 < n ? t[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < n ? t[v & 63] : '=');
  }
  return out;
}

// ---- C++ output helpers --------------------------------------------------------------------------

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string cpp_bytes(const std::uint8_t* data, std::size_t n) {
  std::string out;
  out.reserve(n * 5);
  char buf[8];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%u,", data[i]);
    out += buf;
    if (i % 32 == 31) out += "\n";
  }
  return out;
}

const char* kHeader =
    "// Generated by tessary_gen at build time; do not edit.\n#include \"lib/generated.h\"\n\n"
    "namespace tessary::lib {\n";

// ---- assets --------------------------------------------------------------------------------------

Bytes brotli(const Bytes& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(), plain.data(), &size,
                             out.data()))
    fail("brotli compression failed");
  out.resize(size);
  return out;
}

void gen_assets(const fs::path& out, const fs::path& dist) {
  if (!fs::is_regular_file(dist / "index.html")) fail("no index.html in " + dist.string());
  std::vector<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = fs::relative(entry.path(), dist).generic_string();
    keys.push_back("/" + rel);
  }
  std::sort(keys.begin(), keys.end());
  std::stable_partition(keys.begin(), keys.end(), [](const std::string& k) { return k == "/index.html"; });
  std::ostringstream s;
  s << kHeader << "namespace {\n";
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Bytes plain = read_file(dist / keys[i].substr(1));
    Bytes packed = brotli(plain);
    s << "// " << keys[i] << ": " << plain.size() << " bytes, " << packed.size() << " stored\n";
    s << "const unsigned char asset_" << i << "[] = {\n" << cpp_bytes(packed.data(), packed.size()) << "};\n";
    if (keys[i].size() > 3 && keys[i].substr(keys[i].size() - 3) == ".js") {
      auto digest = sha256(plain);
      hashes.push_back("'sha256-" + base64(digest.data(), digest.size()) + "'");
    }
  }
  s << "}  // namespace\n\nconst framework::AssetEntry ASSET_TABLE[] = {\n";
  for (std::size_t i = 0; i < keys.size(); ++i)
    s << "    {" << cpp_string(keys[i]) << ", asset_" << i << ", sizeof asset_" << i << "},\n";
  s << "};\nconst std::size_t ASSET_TABLE_SIZE = " << keys.size() << ";\n\n";
  s << "const char* const SCRIPT_HASHES[] = {\n";
  for (const auto& h : hashes) s << "    " << cpp_string(h) << ",\n";
  if (hashes.empty()) s << "    nullptr,\n";
  s << "};\nconst std::size_t SCRIPT_HASHES_SIZE = " << hashes.size() << ";\n\n}  // namespace tessary::lib\n";
  write_if_changed(out, s.str());
}

// ---- icon ----------------------------------------------------------------------------------------

constexpr int kCanvas = 256, kDot = 9, kOrigin = 28;

Bytes encode_png(const Bytes& rgba, int size) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fail("PNG encoding failed");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * size * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes scale_nearest(const Bytes& src, int size) {
  Bytes out(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int sx = (2 * x + 1) * kCanvas / (2 * size), sy = (2 * y + 1) * kCanvas / (2 * size);
      std::copy_n(&src[(static_cast<std::size_t>(sy) * kCanvas + sx) * 4], 4,
                  &out[(static_cast<std::size_t>(y) * size + x) * 4]);
    }
  return out;
}

void gen_icon(const fs::path& out, const fs::path& out_dir, const fs::path& source) {
  std::ifstream in(source);
  if (!in) fail("cannot read " + source.string());
  std::map<char, std::array<std::uint8_t, 4>> legend;
  std::vector<std::string> rows;
  bool picture = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!picture) {
      if (line.empty() || line[0] == '#') continue;
      if (line == "picture") {
        picture = true;
        continue;
      }
      std::istringstream ls(line);
      std::string word, ch, hex;
      ls >> word >> ch >> hex;
      if (word != "colour" || ch.size() != 1 || hex.size() != 8) fail("bad legend line: " + line);
      std::array<std::uint8_t, 4> c{};
      for (int i = 0; i < 4; ++i) c[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
      if (c[3] != 0 && c[3] != 255) fail("alpha must be 00 or ff: " + line);
      legend[ch[0]] = c;
    } else if (!line.empty()) {
      rows.push_back(line);
    }
  }
  if (rows.empty()) fail("the icon has no picture");
  std::size_t width = rows[0].size();
  if (kOrigin + static_cast<int>(width) * kDot > kCanvas || kOrigin + static_cast<int>(rows.size()) * kDot > kCanvas)
    fail("the picture does not fit the canvas");
  Bytes canvas(static_cast<std::size_t>(kCanvas) * kCanvas * 4, 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != width) fail("picture rows differ in length");
    for (std::size_t c = 0; c < width; ++c) {
      auto it = legend.find(rows[r][c]);
      if (it == legend.end()) fail(std::string("no colour for '") + rows[r][c] + "'");
      for (int dy = 0; dy < kDot; ++dy)
        for (int dx = 0; dx < kDot; ++dx) {
          std::size_t y = kOrigin + r * kDot + dy, x = kOrigin + c * kDot + dx;
          std::copy_n(it->second.begin(), 4, &canvas[(y * kCanvas + x) * 4]);
        }
    }
  }
  const int sizes[] = {256, 64, 48, 32, 24, 16};
  std::vector<Bytes> pngs;
  for (int size : sizes) {
    Bytes png = encode_png(size == kCanvas ? canvas : scale_nearest(canvas, size), size);
    write_if_changed(out_dir / ("icon-" + std::to_string(size) + ".png"), png);
    pngs.push_back(std::move(png));
  }
  // icon.ico: a directory of PNG images, largest first.
  Bytes ico;
  auto u16 = [&](std::uint32_t v) {
    ico.push_back(v & 0xff);
    ico.push_back((v >> 8) & 0xff);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  u16(0);
  u16(1);
  u16(static_cast<std::uint32_t>(pngs.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    std::uint8_t dim = sizes[i] >= 256 ? 0 : static_cast<std::uint8_t>(sizes[i]);
    ico.push_back(dim);
    ico.push_back(dim);
    ico.push_back(0);
    ico.push_back(0);
    u16(1);
    u16(32);
    u32(static_cast<std::uint32_t>(pngs[i].size()));
    u32(offset);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  for (const Bytes& p : pngs) ico.insert(ico.end(), p.begin(), p.end());
  write_if_changed(out_dir / "icon.ico", ico);

  std::ostringstream s;
  s << kHeader << "\nalignas(16) const std::uint8_t DEFAULT_WINDOW_ICON[] = {\n"
    << cpp_bytes(canvas.data(), canvas.size()) << "};\n\n}  // namespace tessary::lib\n";
  write_if_changed(out, s.str());
}

// ---- permissions ---------------------------------------------------------------------------------

struct Resolver {
  const Json& catalogue;
  std::map<std::string, std::vector<std::string>> allowed;  // key -> window patterns, one per grant
  std::map<std::string, std::vector<std::string>> denied;

  static std::string key_of(const std::string& manifest, const std::string& command) {
    std::string part = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
    return "plugin:" + part + "|" + command;
  }

  // Collects the commands of `id` in `manifest` (a permission, a set or "default").
  void collect(const std::string& manifest, const std::string& id, std::set<std::string>& allow,
               std::set<std::string>& deny, int depth = 0) {
    if (depth > 16) fail("permission sets nest too deep at " + manifest + ":" + id);
    auto m = catalogue.find(manifest);
    if (m == catalogue.end()) fail("unknown manifest " + manifest);
    auto expand = [&](const std::string& ref) {
      // A reference inside a manifest names an entry of that manifest, or "M:id" of another.
      auto colon = ref.rfind(':');
      if (colon == std::string::npos)
        collect(manifest, ref, allow, deny, depth + 1);
      else
        collect(ref.substr(0, colon), ref.substr(colon + 1), allow, deny, depth + 1);
    };
    if (id == "default") {
      for (const auto& ref : (*m)["default"]) expand(ref.get<std::string>());
      return;
    }
    const Json& perms = (*m)["permissions"];
    if (auto p = perms.find(id); p != perms.end()) {
      if (p->contains("commands")) {
        const Json& c = (*p)["commands"];
        if (c.contains("allow"))
          for (const auto& cmd : c["allow"]) allow.insert(key_of(manifest, cmd.get<std::string>()));
        if (c.contains("deny"))
          for (const auto& cmd : c["deny"]) deny.insert(key_of(manifest, cmd.get<std::string>()));
      }
      return;
    }
    const Json& sets = (*m)["sets"];
    if (auto s = sets.find(id); s != sets.end()) {
      for (const auto& ref : *s) expand(ref.get<std::string>());
      return;
    }
    fail("unknown permission " + manifest + ":" + id);
  }
};

void gen_permissions(const fs::path& out, const fs::path& catalogue_path, const fs::path& grants_path) {
  Bytes cat_bytes = read_file(catalogue_path), grant_bytes = read_file(grants_path);
  Json catalogue = Json::parse(cat_bytes.begin(), cat_bytes.end());
  Json grants = Json::parse(grant_bytes.begin(), grant_bytes.end());
  bool local = grants.value("local", true);
  std::vector<std::string> windows = grants.at("windows").get<std::vector<std::string>>();
  if (windows.size() != 1) fail("exactly one window pattern is supported per grant list");
  Resolver r{catalogue, {}, {}};
  for (const auto& ref : grants.at("permissions")) {
    std::string text = ref.get<std::string>();
    auto colon = text.rfind(':');
    if (colon == std::string::npos) fail("reference without manifest: " + text);
    std::set<std::string> allow, deny;
    r.collect(text.substr(0, colon), text.substr(colon + 1), allow, deny);
    for (const auto& k : allow) r.allowed[k].push_back(windows[0]);
    for (const auto& k : deny) r.denied[k].push_back(windows[0]);
  }
  if (!r.denied.empty()) fail("denied commands are not supported by the generated table");
  std::ostringstream s;
  s << kHeader << "\nconst GrantRow GRANTED_COMMANDS[] = {\n";
  std::size_t rows = 0;
  for (const auto& [key, patterns] : r.allowed)
    for (const auto& p : patterns) {
      s << "    {" << cpp_string(key) << ", " << (local ? "true" : "false") << ", " << cpp_string(p) << "},\n";
      ++rows;
    }
  s << "};\nconst std::size_t GRANTED_COMMANDS_SIZE = " << rows << ";\n\n";
  Json scopes = grants.value("scopes", Json::object());
  s << "const char FS_SCOPE_JSON[] = " << cpp_string(scopes.dump()) << ";\n\n";
  std::string compact = catalogue.dump();
  s << "const char PERMISSION_CATALOGUE_JSON[] =\n";
  for (std::size_t i = 0; i < compact.size(); i += 2000) s << "    " << cpp_string(compact.substr(i, 2000)) << "\n";
  s << ";\n\n}  // namespace tessary::lib\n";
  write_if_changed(out, s.str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "assets")
      gen_assets(a[1], a[2]);
    else if (a.size() == 4 && a[0] == "icon")
      gen_icon(a[1], a[2], a[3]);
    else if (a.size() == 4 && a[0] == "permissions")
      gen_permissions(a[1], a[2], a[3]);
    else {
      std::cerr << "usage: tessary_gen assets OUT.cpp DIST | icon OUT.cpp OUT_DIR ICON.txt | "
                   "permissions OUT.cpp CATALOGUE GRANTS\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "tessary_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
