/*
 * Tests the embedded asset table: how request paths resolve to keys, how Brotli-compressed entries
 * are read back, and which media type each key gets. The fixture compresses four small documents
 * when it is built and gives the Assets table entries that point into its own vectors, so those
 * vectors must be built before the table and outlive it.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/assets.h"

namespace tessary::framework {
namespace {

// Compresses text with Brotli at quality 5; if the encoder refuses, the current test fails but the
// function still returns.
std::vector<unsigned char> compress(const std::string& text) {
  // BrotliEncoderCompress reads the buffer's capacity from size and replaces it with the
  // compressed length, which the resize below keeps.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Turns decoded bytes back into a string for comparison with the source text.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class AssetsTest : public ::testing::Test {
 protected:
  // A larger script than the 4,096-byte buffers, so decompression takes several rounds.
  std::string script = std::string(10000, 'x') + "console.log('end');";
  // Declared before table, so initialised before it: the table's entries point into these vectors'
  // data.
  std::vector<unsigned char> index = compress("<html>page</html>");
  std::vector<unsigned char> js = compress(script);
  std::vector<unsigned char> css = compress("body{}");
  std::vector<unsigned char> help = compress("<p>help</p>");
  // Each entry is a key, a pointer to compressed bytes and their length.
  std::vector<AssetEntry> table = {
      {"/index.html", index.data(), index.size()},
      {"/assets/app-1a2b.js", js.data(), js.size()},
      {"/assets/style.css", css.data(), css.size()},
      {"/help/index.html", help.data(), help.size()},
  };
  // The second argument is the script hash list that embedded_script_hashes returns for
  // /index.html in a test below.
  Assets assets{table, {"'sha256-abc='"}};
};

TEST_F(AssetsTest, RequestPathsResolveToTheirAsset) {
  struct Case {
    const char* path;
    const char* key;
  };
  // Resolution decodes percent escapes, treats a backslash as a separator, collapses empty and .
  // components, and tries the path as it stands and with .html or /index.html appended before
  // falling back to /index.html; /help hits through its /index.html candidate.
  const Case cases[] = {
      {"/", "/index.html"},  // the root serves the page document
      {"", "/index.html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/index", "/index.html"},      // through the ".html" candidate
      {"/help", "/help/index.html"},  // through the "/index.html" candidate
      {"/help/", "/help/index.html"},
      {"/nothing/here.png", "/index.html"},          // the final fallback
      {"/assets/", "/index.html"},                   // trailing "/" removed, no candidate matches
      {"/assets%2Fstyle.css", "/assets/style.css"},  // decoded before the lookup
      {"/assets%2fstyle.css", "/assets/style.css"},
      {"/assets\\style.css", "/assets/style.css"},  // "\" separates components too
      {"//assets/./style.css", "/assets/style.css"},
      {"/%FF%FE", "/index.html"},             // not UTF-8: replaced, then no match
      {"/assets/style.css%", "/index.html"},  // a lone "%" stays as it is
  };
  for (const Case& c : cases) {
    auto key = resolve_asset_path(assets, c.path);
    ASSERT_TRUE(key.has_value()) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
  }
}

// Dot-dot components, even percent-encoded, cannot climb above the root, so these paths end at the
// page document fallback.
TEST_F(AssetsTest, ParentComponentsNeverEscapeTheTable) {
  EXPECT_EQ(resolve_asset_path(assets, "/assets/../../etc/passwd"), "/index.html");
  EXPECT_EQ(resolve_asset_path(assets, "/%2e%2e/%2e%2e/etc/passwd"), "/index.html");
}

TEST_F(AssetsTest, NoPageDocumentMeansNoAnswer) {
  std::vector<AssetEntry> only_css = {table[2]};
  Assets without_index(only_css, {});
  // Without /index.html there is no fallback, so an unmatched path resolves to nothing while an
  // exact key still resolves.
  EXPECT_FALSE(resolve_asset_path(without_index, "/missing").has_value());
  EXPECT_EQ(resolve_asset_path(without_index, "/assets/style.css"), "/assets/style.css");
}

TEST_F(AssetsTest, EveryReadDecompressesThePlainBytes) {
  // Two reads of the same key must both yield the full 10,019-byte script and equal each other.
  auto first = assets.get_embedded_asset("/assets/app-1a2b.js");
  auto second = assets.get_embedded_asset("/assets/app-1a2b.js");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(text_of(*first), script);
  EXPECT_EQ(*first, *second);
  EXPECT_FALSE(assets.get_embedded_asset("/assets/missing.js").has_value());
  // get_embedded_asset does no path resolution: a key without its leading slash is not found.
  EXPECT_FALSE(assets.get_embedded_asset("assets/app-1a2b.js").has_value());  // keys match exactly

  // list_embedded_assets decodes every entry and keeps the table's order, so /index.html comes
  // first.
  auto all = assets.list_embedded_assets();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].first, "/index.html");
  EXPECT_EQ(text_of(all[0].second), "<html>page</html>");
  EXPECT_EQ(assets.embedded_script_hashes("/index.html"), std::vector<std::string>{"'sha256-abc='"});
}

TEST_F(AssetsTest, RequestsOfTheOwnHostAreServedWithTheirMediaType) {
  // asset_for accepts only the localhost host of the app scheme, drops the query and fragment,
  // resolves the path as resolve_asset_path does and labels the bytes with the resolved key's
  // media type, so the fallback page reports text/html.
  auto stylesheet = asset_for(assets, "app://localhost/assets/style.css?v=3");
  ASSERT_TRUE(stylesheet);
  EXPECT_EQ(stylesheet->media_type, "text/css");
  EXPECT_EQ(text_of(stylesheet->bytes), "body{}");
  auto page = asset_for(assets, "app://localhost/nothing/here#top");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->media_type, "text/html");
  EXPECT_EQ(text_of(page->bytes), "<html>page</html>");
  EXPECT_FALSE(asset_for(assets, "app://elsewhere/index.html"));

  // Undecodable bytes under the fallback key make the request fail rather than serve an empty
  // page.
  const unsigned char damaged[] = {0xff, 0xff};
  const std::vector<AssetEntry> broken = {{"/index.html", damaged, sizeof damaged}};
  EXPECT_FALSE(asset_for(Assets(broken, {}), "app://localhost/"));
}

TEST(BrotliTest, DamagedOrTruncatedDataIsRefused) {
  std::vector<unsigned char> good = compress(std::string(5000, 'a') + "tail");
  // Half of a valid stream must be refused, so the decoder has to require a complete stream and
  // not just stop at the end of its input.
  std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_TRUE(brotli_decompress(good.data(), good.size()).has_value());
  EXPECT_FALSE(brotli_decompress(truncated.data(), truncated.size()).has_value());
  EXPECT_FALSE(brotli_decompress(garbage, sizeof garbage).has_value());
}

// The media type follows the key's extension, case-insensitively as LOGO.SVG shows, with
// application/octet-stream for a key without one.
TEST(MediaTypeTest, ComesFromTheKey) {
  EXPECT_EQ(asset_media_type("/index.html"), "text/html");
  EXPECT_EQ(asset_media_type("/assets/index-BeLtWo4Q.js"), "text/javascript");
  EXPECT_EQ(asset_media_type("/assets/index-DeZSrQfg.css"), "text/css");
  EXPECT_EQ(asset_media_type("/assets/LOGO.SVG"), "image/svg+xml");
  EXPECT_EQ(asset_media_type("/assets/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace tessary::framework
