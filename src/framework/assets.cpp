// Embedded assets: brotli decompression on every read, the request-path rule and media types.

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

#include "framework/assets.h"
#include "framework/origin.h"
#include "platform/utf8.h"

namespace tessary::framework {

namespace {

// Size of both the input and the output staging buffer of the streaming decoder.
constexpr std::size_t kChunk = 4096;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // An escape is decoded only when two hex digits follow. Malformed ones such as "%zz", or a '%'
    // too close to the end, are copied literally.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// "/"-joined path components with "/" in front; "/" and "\" separate components.
std::string to_key(std::string_view path) {
  // Empty and "." components are dropped; ".." is kept as written. For example, "a//./b\c" gives
  // "/a/b/c", and an empty path gives "/".
  std::string key;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") {
        key.push_back('/');
        key.append(part);
      }
      start = i + 1;
    }
  }
  return key.empty() ? std::string(1, '/') : key;
}

}  // namespace

// Copies the input into the decoder kChunk bytes at a time and appends each output buffer as it
// fills. The reserve call is only a size hint.
std::optional<std::vector<std::uint8_t>> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::uint8_t in_buf[kChunk];
  std::uint8_t out_buf[kChunk];
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;
  while (true) {
    // New input is fetched only when the decoder asks for it. When it needs more output, the
    // unread input stays in avail_in and the loop runs again with a fresh output buffer.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      // All input has been given and the decoder still wants more, so the result is empty.
      if (offset >= size) break;  // truncated stream
      std::size_t take = std::min(kChunk, size - offset);
      std::copy(data + offset, data + offset + take, in_buf);
      offset += take;
      avail_in = take;
      next_in = in_buf;
    }
    std::size_t avail_out = kChunk;
    std::uint8_t* next_out = out_buf;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), out_buf, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      BrotliDecoderDestroyInstance(state);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) break;
  }
  BrotliDecoderDestroyInstance(state);
  return std::nullopt;
}

Assets::Assets(std::span<const AssetEntry> table, std::vector<std::string> global_script_hashes)
    : table_(table), script_hashes_(std::move(global_script_hashes)) {}

bool Assets::contains(std::string_view key) const {
  return std::any_of(table_.begin(), table_.end(), [&](const AssetEntry& e) { return e.key == key; });
}

// Returns the first entry with an exactly equal key. A stream that fails to decode gives the same
// empty result as a missing key.
std::optional<std::vector<std::uint8_t>> Assets::get_embedded_asset(std::string_view key) const {
  for (const AssetEntry& e : table_)
    if (e.key == key) return brotli_decompress(e.data, e.size);
  return std::nullopt;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Assets::list_embedded_assets() const {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all;
  for (const AssetEntry& e : table_) {
    auto bytes = brotli_decompress(e.data, e.size);
    // An entry that does not decode is still listed, with no bytes.
    all.emplace_back(std::string(e.key), bytes ? std::move(*bytes) : std::vector<std::uint8_t>{});
  }
  return all;
}

// Every key gets the same list of hashes.
std::vector<std::string> Assets::embedded_script_hashes(std::string_view) const { return script_hashes_; }

// Strips one trailing '/', percent-decodes the path, repairs invalid UTF-8 and drops one leading
// '/'. It then tries the candidates in order. For example, "/docs/" tries "/docs", "/docs.html",
// "/docs/index.html" and finally "/index.html".
std::optional<std::string> resolve_asset_path(const Assets& assets, std::string_view request_path) {
  std::string_view path = request_path;
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = platform::utf8_lossy(percent_decode(path));
  // An empty request, such as "/" or "", asks for the index page.
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  const std::string candidates[] = {to_key(decoded), to_key(decoded + ".html"), to_key(decoded + "/index.html"),
                                    to_key("index.html")};
  for (const std::string& key : candidates)
    if (assets.contains(key)) return key;
  return std::nullopt;
}

std::string asset_media_type(std::string_view key) {
  std::string lower(key);
  // Suffixes are compared case-insensitively, so "/LOGO.PNG" gives image/png.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  };
  for (const Type& t : kTypes)
    if (lower.ends_with(t.ext)) return std::string(t.mime);
  // Any unlisted extension, or a key with no extension, falls back to a generic binary type.
  return "application/octet-stream";
}

// Each step can fail: the URI is not an asset request, no key answers it, or the bytes do not
// decode. Any failure gives no asset.
std::optional<ServedAsset> asset_for(const Assets& assets, std::string_view uri) {
  std::optional<std::string> path = asset_request_path(uri);
  if (!path) return std::nullopt;
  std::optional<std::string> key = resolve_asset_path(assets, *path);
  if (!key) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = assets.get_embedded_asset(*key);
  if (!bytes) return std::nullopt;
  return ServedAsset{asset_media_type(*key), std::move(*bytes)};
}

}  // namespace tessary::framework
