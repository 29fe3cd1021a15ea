// The asset protocol's rule: every request path resolves to a key of the table, and that key's asset
// reads back as the bytes it was made from.
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets.h"
#include "fuzz_support.h"

using namespace tessary::framework;

namespace {

// Each asset's key, its plain text and its Brotli form; the table built in LLVMFuzzerInitialize
// takes its data pointers from `compressed`.
struct Stored {
  std::string key, plain;
  std::vector<uint8_t> compressed;
};
std::vector<Stored> stored;
std::vector<AssetEntry> table;
Assets assets;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* key : {"/index.html", "/assets/index.js", "/assets/index.css", "/about.html", "/docs/index.html"}) {
    Stored s{key, std::string("content of ") + key, {}};
    // The buffer is first sized to Brotli's upper bound; BrotliEncoderCompress then writes the
    // real length back into `size`, and the later resize trims to it.
    size_t size = BrotliEncoderMaxCompressedSize(s.plain.size());
    s.compressed.resize(size);
    FUZZ_CHECK(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, s.plain.size(),
                                     reinterpret_cast<const uint8_t*>(s.plain.data()), &size, s.compressed.data()));
    s.compressed.resize(size);
    stored.push_back(std::move(s));
  }
  // Each table entry is the key plus the pointer and length of that asset's compressed bytes.
  for (const Stored& s : stored) table.push_back({s.key, s.compressed.data(), s.compressed.size()});
  assets = Assets(table, {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Any byte string at all is taken as a request path, and resolution must still yield a key.
  auto key = resolve_asset_path(assets, std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(key.has_value());
  const Stored* found = nullptr;
  for (const Stored& s : stored)
    if (s.key == *key) found = &s;
  FUZZ_CHECK(found != nullptr);
  auto bytes = assets.get_embedded_asset(*key);
  FUZZ_CHECK(bytes.has_value());
  // The decompressed bytes must equal the plain text the asset was compressed from.
  FUZZ_CHECK(std::string(bytes->begin(), bytes->end()) == found->plain);
  return 0;
}
