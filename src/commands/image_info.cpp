/*
 * Builds the file list's image records and its tile thumbnails. get_image_info reads each path's
 * size and header dimensions, and leaves out files over MAX_IMAGE_FILE_BYTES. thumbnail_data_url
 * decodes an image, scales it to THUMBNAIL_SIZE and encodes it as PNG, then wraps it with
 * base64_encode. get_thumbnail hands that work to the blocking pool.
 */
#include "commands/image_info.h"

#include "commands/folders.h"
#include "image/image_files.h"
#include "image/resample.h"
#include "platform/file_system.h"
#include "platform/utf8.h"

namespace tessary::commands {
namespace fs = platform::fs;

framework::Json to_json(const ImageInfo& info) {
  framework::Json j = framework::Json::object();
  j["id"] = info.id;
  j["name"] = info.name;
  j["path"] = info.path;
  j["size"] = info.size;
  j["width"] = info.width;
  j["height"] = info.height;
  j["thumbnailUrl"] = info.thumbnail_url;
  return j;
}

Result<std::vector<ImageInfo>, std::string> get_image_info(const std::vector<std::string>& paths) {
  std::vector<ImageInfo> records;
  std::vector<std::string> oversized;
  for (const auto& path : paths) {
    auto file_name = fs::file_name(path);
    // A path with no file name, or one that is not UTF-8, is shown as "unknown".
    std::string name = file_name && platform::is_valid_utf8(*file_name) ? *file_name : "unknown";

    auto info = fs::query_path_info(path);
    if (!info.ok()) return Err("メタデータ取得失敗: " + info.error());
    if (info->size > MAX_IMAGE_FILE_BYTES) {
      oversized.push_back(name);
      continue;
    }
    auto dims = image::read_image_dimensions(path);
    if (!dims.ok()) return Err("画像サイズ取得失敗: " + dims.error());

    ImageInfo record;
    // The id is built from the name and the byte size, e.g. "a.png_1024", so two files with the
    // same name and size share an id.
    record.id = name + "_" + std::to_string(info->size);
    record.name = name;
    record.path = path;
    record.size = info->size;
    record.width = dims->width;
    record.height = dims->height;
    records.push_back(std::move(record));
  }
  // Oversized files make the call fail only when nothing else produced a record; otherwise they
  // are just left out.
  if (!oversized.empty() && records.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < oversized.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += oversized[i];
    }
    return Err("すべてのファイルが20MBの制限を超えています: " + joined);
  }
  return records;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of 3 bytes gives 4 characters, e.g. 4 bytes give 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==", two leftover bytes give three characters and
  // "=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string, std::string> thumbnail_data_url(const std::string& path) {
  auto decoded = image::open_image_file(path);
  if (!decoded.ok()) return Err("画像読み込み失敗: " + decoded.error());
  image::Image thumb = image::scale_to_fit(*decoded, THUMBNAIL_SIZE, THUMBNAIL_SIZE);
  // The full-size pixels are emptied here, since only the thumbnail is needed from this point on.
  decoded->data = {};
  auto png = image::encode_png(thumb);
  if (!png.ok()) return Err("サムネイル生成失敗: " + png.error());
  return "data:image/png;base64," + base64_encode(*png);
}

framework::Task<Result<std::string, std::string>> get_thumbnail(std::string path) {
  // The lambda holds its own copy of the path for the pool thread.
  auto work = [path] { return thumbnail_data_url(path); };
  auto pending = framework::run_on_blocking_pool(std::move(work));
  auto joined = co_await std::move(pending);
  // This failure is the pool task's own; a thumbnail error arrives inside the joined value.
  if (!joined.ok()) co_return Err("タスク実行失敗: " + joined.error());
  co_return std::move(joined).value();
}

}  // namespace tessary::commands
