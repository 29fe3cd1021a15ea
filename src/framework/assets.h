#pragma once
// The embedded front end: the brotli-compressed files compiled into the program and the rule that
// turns the path of a request into one of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::framework {

struct AssetEntry {
  std::string_view key;       // "/" + the file's path inside the front-end folder
  const unsigned char* data;  // brotli-compressed bytes
  std::size_t size;
};

// Brotli-decompresses `data` into a new buffer; empty optional when the data is not valid brotli.
std::optional<std::vector<std::uint8_t>> brotli_decompress(const unsigned char* data, std::size_t size);

// Read access to the embedded files. Every read decompresses anew; nothing is cached.
class Assets {
 public:
  Assets() = default;
  Assets(std::span<const AssetEntry> table, std::vector<std::string> global_script_hashes);

  void asset_setup() const {}
  std::optional<std::vector<std::uint8_t>> get_embedded_asset(std::string_view key) const;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> list_embedded_assets() const;
  std::vector<std::string> embedded_script_hashes(std::string_view key) const;
  bool contains(std::string_view key) const;

 private:
  std::span<const AssetEntry> table_;
  std::vector<std::string> script_hashes_;
};

// The key of the asset that answers a request for `request_path` (the path of a URI of the program's
// own origin, still percent-encoded). Empty only when the table has no "/index.html".
std::optional<std::string> resolve_asset_path(const Assets& assets, std::string_view request_path);

// The media type of an asset, from its key.
std::string asset_media_type(std::string_view key);

// An asset as the window serves it: its media type and its plain bytes.
struct ServedAsset {
  std::string media_type;
  std::vector<std::uint8_t> bytes;
};

// The asset that answers a request for `uri` (app://localhost/<path>[?query][#fragment], the path still
// percent-encoded). Nothing for another host, or when the answer cannot be read.
std::optional<ServedAsset> asset_for(const Assets& assets, std::string_view uri);

}  // namespace tessary::framework
