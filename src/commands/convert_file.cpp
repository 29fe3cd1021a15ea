#include "commands/convert_file.h"

#include "image/image.h"
#include "image/image_files.h"
#include "image/resample.h"
#include "platform/file_system.h"

namespace tessary::commands {
namespace fs = platform::fs;

Result<std::vector<std::uint8_t>, std::string> upscale_png(std::span<const std::uint8_t> bytes, std::uint32_t factor) {
  auto decoded = image::decode_image(bytes, UINT32_MAX, true);
  if (!decoded.ok()) return Err("画像読み込み失敗: " + decoded.error());
  const std::uint32_t width = decoded->width, height = decoded->height;
  // Checked before the RGBA copy is made, so an enlargement that cannot be held allocates nothing more.
  auto size = image::enlarged_size(width, height, factor);
  if (!size.ok()) return Err("画像保存失敗: " + size.error());

  std::vector<std::uint8_t> rgba = image::image_to_rgba8(std::move(decoded).value());
  std::vector<std::uint8_t> enlarged = image::resize_nearest(rgba, width, height, size->width, size->height);
  rgba = {};

  auto png = image::encode_png_rgba8(size->width, size->height, enlarged);
  if (!png.ok()) return Err("画像保存失敗: " + png.error());
  return std::move(png).value();
}

namespace {

// The output of scale-only mode: at factor 2 or more the enlarged image; at 0 or 1 a PNG input as it
// is, once it has been seen to decode (so a damaged PNG fails instead of being copied), and any other
// image as a PNG of its own size. That one keeps the decoded layout (grey or RGB for a JPEG), so no
// RGBA copy is made and every image the decoder accepts can be written.
Result<std::vector<std::uint8_t>, std::string> scale_only_output(std::vector<std::uint8_t> input,
                                                                 std::uint32_t factor) {
  if (factor >= 2) return upscale_png(input, factor);
  auto decoded = image::decode_image(input);
  if (!decoded.ok()) return Err("画像読み込み失敗: " + decoded.error());
  if (image::has_png_signature(input)) return input;
  input = {};  // only the pixels are needed from here on

  auto png = image::encode_png(*decoded);
  if (!png.ok()) return Err("画像保存失敗: " + png.error());
  return std::move(png).value();
}

}  // namespace

Status<std::string> convert_one_file(const std::string& input_path, const std::string& output_folder,
                                     const ConvertOptions& options, OutputNameCounters* counters) {
  if (output_folder.empty()) return Err(std::string(NO_OUTPUT_FOLDER));
  const std::string stem = stem_for_output(input_path);

  auto read = fs::read_whole_file(input_path, image::MAX_IMAGE_READ_BYTES);
  if (!read.ok()) return Err("ファイル読み込み失敗: " + read.error());
  std::vector<std::uint8_t> input = std::move(read).value();

  std::vector<std::uint8_t> output;
  std::uint32_t grid = 1;
  if (options.scale_only) {
    auto scaled = scale_only_output(std::move(input), options.scale_factor);
    if (!scaled.ok()) return Err(std::move(scaled).error());
    output = std::move(scaled).value();
    grid = options.grid_size.value_or(1);
  } else {
    auto art = dot_smither::render_pixel_art(input, options.palette_size, options.grid_size, options.palette);
    if (!art.ok()) return Err(art.error().display());
    input = {};
    grid = art->grid_size;
    if (options.scale_factor >= 2) {
      auto up = upscale_png(art->png, options.scale_factor);
      if (!up.ok()) return Err(std::move(up).error());
      output = std::move(up).value();
    } else {
      output = std::move(art->png);
    }
  }

  NameValues values;
  values.stem = stem;
  values.color_count = options.color_count;
  values.scale_factor = options.scale_factor;
  values.grid_size = grid;
  const std::string name = render_output_name(options.filename_template, values);
  if (auto valid = check_output_name(name); !valid.ok()) return valid;
  auto written = write_to_free_output_path(output_folder, name, output, counters);
  if (!written.ok()) return Err("ファイル保存失敗: " + written.error());
  return Ok;
}

}  // namespace tessary::commands
