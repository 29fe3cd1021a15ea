/*
 * Checks how image files are recognised and measured. image_format_of picks PNG or JPEG from the
 * file name's extension alone, and read_image_dimensions reads width and height from the file's
 * header, passing the decoders' error texts through unchanged. Each case is written into a
 * TempFolder under a chosen name, so the name and the content can disagree.
 */
#include "image/image_files.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "test_files.h"

namespace tessary::image {
namespace {

TEST(SupportedImage, ByLowerCasedExtensionOfTheFileName) {
  using F = ImageFormat;
  // An empty optional means unsupported, and is_supported_image must agree with image_format_of in
  // every case. A name that is only an extension, one with a trailing dot, or one with a later
  // extension is refused, while a trailing slash is ignored.
  struct Case {
    const char* path;
    std::optional<ImageFormat> format;  // none: not supported
  } cases[] = {
      {"a.png", F::Png},
      {"dir/photo.PNG", F::Png},
      {"x.JpEg", F::Jpeg},
      {"c.jpg", F::Jpeg},
      {".png", {}},
      {"photo.png.bak", {}},
      {"photo", {}},
      {"photo.", {}},
      {"dir.png/..", {}},
      {"/", {}},
      {"", {}},
      {"a.gif", {}},
      {"dir/a.png/", F::Png},
      {"a.p\xffng", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_format_of(c.path), c.format) << c.path;
    EXPECT_EQ(is_supported_image(c.path), c.format.has_value()) << c.path;
  }
}

// The header readers answer with the size, or with the decoder's own text: the page shows it as it is.
TEST(ReadImageDimensions, SizeFromTheHeaderOrTheDecodersText) {
  tessary::testing::TempFolder t;
  testing::PngLayout layout;
  layout.width = 3;
  layout.height = 2;
  layout.rows = {std::vector<uint8_t>(12, 9), std::vector<uint8_t>(12, 9)};
  const std::vector<uint8_t> png = testing::make_png(layout);
  const std::vector<uint8_t> jpeg = testing::make_jpeg(7, 5, 1, std::vector<uint8_t>(35, 128));
  std::vector<uint8_t> damaged = png;
  // The IHDR width occupies bytes 16 to 19, after the 8-byte signature and the chunk's 4-byte
  // length and 4-byte type.
  damaged[19] = 0x7f;  // the width's low byte; the header's checksum no longer matches

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string want;  // "WxH", or the error text
  };
  // The extension chooses the reader, not the content: PNG bytes named .jpg get the JPEG library's
  // message, and JPEG bytes named .png get the PNG signature error. An unknown extension is
  // refused before anything is read.
  const std::vector<Case> cases = {
      {"a.png", png, "3x2"},
      {"a.JPEG", jpeg, "7x5"},
      {"damaged.png", damaged, "invalid chunk checksum"},
      {"png-named.jpg", png, "Not a JPEG file: starts with 0x89 0x50"},
      {"jpeg-named.png", jpeg, "invalid signature"},
      {"empty.jpg", {}, "Empty input file"},
      {"header-cut.jpg", {jpeg.begin(), jpeg.begin() + 20}, "JPEG datastream contains no image"},
      {"a.gif", png, "The image format could not be determined"},
  };
  for (const auto& c : cases) {
    tessary::testing::write_bytes(t / c.name, c.bytes);
    const auto r = read_image_dimensions(t / c.name);
    const std::string got = r.ok() ? std::to_string(r->width) + "x" + std::to_string(r->height) : r.error();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace tessary::image
