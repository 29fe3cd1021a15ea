// The engine's entry: decoding and input checks, then colour reduction, cuts and cell resampling, and
// the PNG output.
#include <algorithm>

#include "dot_smither/engine.h"
#include "image/image.h"

namespace tessary::dot_smither {

// Gives the detail behind a label chosen by the kind of error, one label for each of the three
// kinds; a kind outside the switch gives the detail alone.
std::string PixelArtError::display() const {
  switch (kind_) {
    case Kind::Image:
      return "画像エラー: " + detail_;
    case Kind::Input:
      return "入力エラー: " + detail_;
    case Kind::Processing:
      return "処理エラー: " + detail_;
  }
  return detail_;
}

// Cuts at every multiple of step below length, then length itself. For example, length 10 and step
// 4 give n = 2 + 1 = 3 and the cuts 0, 4, 8, 10. A step of 0 counts as 1, and a length of 0 gives
// the single cut {0}.
CutList fixed_cuts(uint64_t length, uint64_t step) {
  if (step == 0) step = 1;
  const uint64_t n = length / step + (length % step != 0);  // (L + s - 1) / s without overflow
  CutList cuts;
  cuts.reserve(n + 1);
  for (uint64_t i = 0; i <= n; ++i) cuts.push_back(std::min(i * step, length));
  return cuts;
}

// The steps run in a fixed order: decode and check the size, reduce the colours, choose the cuts,
// resample the cells, then encode. Each image is dropped once the next step holds its result. The
// path chooses the fast or the reference form only for the k-means reduction and the resampling;
// palette mapping and grid detection are the same on both paths.
Result<PixelArt, PixelArtError> render_pixel_art_with(EnginePath path, std::span<const uint8_t> image_bytes,
                                                      uint32_t color_count, std::optional<uint32_t> grid_size,
                                                      const std::optional<std::vector<Rgb>>& palette) {
  const PixelArtConfig config = PixelArtConfig::with_color_count(color_count);

  RgbaImage rgba;
  {
    // An image too large for the engine comes back from the decoder with its header's size only: the
    // check below refuses it before any of its pixels are decoded.
    auto decoded = image::decode_image(image_bytes, MAX_IMAGE_SIDE, true);
    if (!decoded) return Err(PixelArtError::Image(std::move(decoded).error()));
    image::Image& img = decoded.value();
    if (img.width == 0 || img.height == 0) return Err(PixelArtError::Input("画像サイズが0です"));
    if (img.width > MAX_IMAGE_SIDE || img.height > MAX_IMAGE_SIDE) {
      return Err(PixelArtError::Input("画像サイズが大きすぎます (最大 10000x10000)"));
    }
    rgba.width = img.width;
    rgba.height = img.height;
    rgba.pixels = image::image_to_rgba8(std::move(img));
  }

  RgbaImage reduced;
  if (palette) {
    // remap_to_palette indexes the palette with the entry it finds, so it needs at least one
    // entry.
    if (palette->empty()) return Err(PixelArtError::Input("パレットが空です"));
    reduced = remap_to_palette(rgba, *palette);
  } else {
    // The colour count is checked only when there is no palette; with a palette it is not used.
    if (config.color_count == 0) return Err(PixelArtError::Input("色数は1以上である必要があります"));
    auto r =
        path == EnginePath::Fast ? kmeans_quantize(std::move(rgba), config) : reference::kmeans_quantize(rgba, config);
    if (!r) return Err(std::move(r).error());
    reduced = std::move(r).value();
  }
  rgba = RgbaImage();

  CutList xs, ys;
  uint32_t used_grid;
  if (grid_size) {
    // A grid size of 0 is raised to 1, and that raised value is the one reported back.
    const uint32_t step = std::max<uint32_t>(*grid_size, 1);
    xs = fixed_cuts(reduced.width, step);
    ys = fixed_cuts(reduced.height, step);
    used_grid = step;
  } else {
    auto g = detect_grid(reduced, config);
    if (!g) return Err(std::move(g).error());
    xs = std::move(g->xs);
    ys = std::move(g->ys);
    used_grid = g->grid_size;
  }

  auto cells = path == EnginePath::Fast ? resample_cells(reduced, xs, ys) : reference::resample_cells(reduced, xs, ys);
  if (!cells) return Err(std::move(cells).error());
  reduced = RgbaImage();

  auto png = image::encode_png_rgba8(cells->width, cells->height, cells->pixels);
  if (!png) return Err(PixelArtError::Image(std::move(png).error()));
  return PixelArt{std::move(png).value(), used_grid};
}

Result<PixelArt, PixelArtError> render_pixel_art(std::span<const uint8_t> image_bytes, uint32_t color_count,
                                                 std::optional<uint32_t> grid_size,
                                                 const std::optional<std::vector<Rgb>>& palette) {
  // The public entry always uses the fast path.
  return render_pixel_art_with(EnginePath::Fast, image_bytes, color_count, grid_size, palette);
}

}  // namespace tessary::dot_smither
