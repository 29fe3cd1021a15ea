/*
 * Checks the generated application context against fixed expectations: its configuration, its
 * single window, the package metadata and the built-in window icon. It also recomputes the script
 * hashes from the embedded assets, and checks that the built-in icon's pixels equal the
 * icon-256.png file and have a fixed set of colours and a fixed opaque area.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "image/image.h"
#include "lib/app.h"
#include "lib/generated.h"

namespace tessary::lib {
namespace {

TEST(ContextTest, DescribesTheApplicationAndItsOneWindow) {
  framework::Context ctx = build_generated_context();
  EXPECT_EQ(ctx.config.productName, "Tessary");
  EXPECT_EQ(ctx.config.version, "1.0.0");
  EXPECT_EQ(ctx.config.identifier, "com.quorvantel.tessary.app");
  EXPECT_FALSE(ctx.config.security.csp.has_value());
  EXPECT_EQ(ctx.config.frontendDist, "../dist");
  EXPECT_EQ(ctx.config.bundleIcons, std::vector<std::string>{"icons/icon.ico"});
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const framework::WindowConfig& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tessary");
  EXPECT_EQ(w.width, 820.0);
  EXPECT_EQ(w.height, 770.0);
  EXPECT_EQ(w.minWidth, 800.0);
  EXPECT_EQ(w.minHeight, 700.0);
  EXPECT_FALSE(w.maxWidth.has_value());
  EXPECT_FALSE(w.maxHeight.has_value());
  EXPECT_TRUE(w.center && w.resizable && w.maximizable && w.minimizable && w.closable && w.dragDropEnabled);
  EXPECT_FALSE(w.devtools.value_or(false));

  EXPECT_EQ(ctx.package.name, "Tessary");
  EXPECT_EQ(ctx.package.packageName, "tessary");
  EXPECT_EQ(ctx.package.authors, "you");
  EXPECT_EQ(ctx.package.description, "Pixel Art Converter GUI");
  EXPECT_EQ(ctx.package.version.major, 1u);
  EXPECT_EQ(ctx.default_window_icon.rgba, DEFAULT_WINDOW_ICON);  // referred to in place
}

// Each .js entry of ASSET_TABLE is hashed in table order from its plain bytes, as returned by
// get_embedded_asset. The resulting list must equal what embedded_script_hashes reports for
// /index.html, which must be the first entry.
TEST(ContextTest, ScriptHashIsTheDigestOfThePlainBundle) {
  framework::Context ctx = build_generated_context();
  std::vector<std::string> expected;
  bool saw_index = false;
  for (std::size_t i = 0; i < ASSET_TABLE_SIZE; ++i) {
    std::string key(ASSET_TABLE[i].key);
    if (key == "/index.html") {
      EXPECT_EQ(i, 0u);
      saw_index = true;
    }
    // A key shorter than 3 cannot end in ".js", and the length test also keeps substr within
    // range.
    if (key.size() < 3 || key.substr(key.size() - 3) != ".js") continue;
    auto plain = ctx.assets.get_embedded_asset(key);
    ASSERT_TRUE(plain.has_value()) << key;
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, plain->data(), static_cast<gssize>(plain->size()));
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    expected.push_back(std::string("'sha256-") + b64 + "'");
    g_free(b64);
  }
  EXPECT_TRUE(saw_index);
  ASSERT_FALSE(expected.empty());
  // A 32-byte digest is 44 base64 characters. Adding the 8 of 'sha256- and the closing quote gives
  // 53.
  EXPECT_EQ(expected[0].size(), 53u);
  EXPECT_EQ(ctx.assets.embedded_script_hashes("/index.html"), expected);
}

// The RGBA pixels of an icon file, which must be an 8-bit RGBA PNG; empty when it cannot be read.
std::vector<std::uint8_t> decode_png(const std::string& path, unsigned& width, unsigned& height) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields no bytes, and then nothing is decoded. width and height
  // are changed only on success.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto decoded = image::decode_png(bytes);
  if (!decoded.ok()) return {};
  EXPECT_EQ(decoded->channels, 4);
  EXPECT_EQ(decoded->bit_depth, 8);
  width = decoded->width;
  height = decoded->height;
  return std::move(decoded->data);
}

TEST(IconTest, WindowIconIsThe256PixelImageOfTheIconSet) {
  unsigned w = 0, h = 0;
  auto pixels = decode_png(std::string(TESSARY_ICON_DIR) + "/icon-256.png", w, h);
  // These ASSERTs make sure there are 256 × 256 × 4 bytes to compare with DEFAULT_WINDOW_ICON.
  ASSERT_EQ(w, 256u);
  ASSERT_EQ(h, 256u);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), DEFAULT_WINDOW_ICON));

  std::set<std::uint32_t> values;
  unsigned min_x = 256, max_x = 0, min_y = 256, max_y = 0;
  for (unsigned y = 0; y < 256; ++y)
    for (unsigned x = 0; x < 256; ++x) {
      const std::uint8_t* p = DEFAULT_WINDOW_ICON + (y * 256 + x) * 4;
      ASSERT_TRUE(p[3] == 0 || p[3] == 255);
      // A transparent pixel counts as 0 whatever its RGB, so the 18 values are the opaque colours
      // plus at most one value for transparency.
      values.insert(p[3] == 0 ? 0u : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]));
      if (p[3] == 255) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
    }
  EXPECT_EQ(values.size(), 18u);
  // The opaque pixels span columns 28 to 225 and rows 28 to 207.
  EXPECT_EQ(std::vector<unsigned>({min_x, max_x, min_y, max_y}), std::vector<unsigned>({28, 225, 28, 207}));
  // The smaller icons are checked only for their size and byte count, not for their content.
  for (unsigned size : {64u, 48u, 32u, 24u, 16u}) {
    auto small = decode_png(std::string(TESSARY_ICON_DIR) + "/icon-" + std::to_string(size) + ".png", w, h);
    EXPECT_EQ(w, size);
    EXPECT_EQ(h, size);
    EXPECT_EQ(small.size(), size * size * 4u);
  }
}

}  // namespace
}  // namespace tessary::lib
