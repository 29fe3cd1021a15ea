#include "image/image_files.h"

#include <optional>

#include <gtest/gtest.h>

namespace tessary::image {
namespace {

TEST(SupportedImage, ByLowerCasedExtensionOfTheFileName) {
  using F = ImageFormat;
  struct Case {
    const char* path;
    std::optional<ImageFormat> format;  // none: not supported
  } cases[] = {
      {"a.png", F::Png},        {"dir/photo.PNG", F::Png}, {"x.JpEg", F::Jpeg},    {"c.jpg", F::Jpeg},
      {".png", {}},             {"photo.png.bak", {}},     {"photo", {}},          {"photo.", {}},
      {"dir.png/..", {}},       {"/", {}},                 {"", {}},               {"a.gif", {}},
      {"dir/a.png/", F::Png},   {"a.p\xffng", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_format_of(c.path), c.format) << c.path;
    EXPECT_EQ(is_supported_image(c.path), c.format.has_value()) << c.path;
  }
}

}  // namespace
}  // namespace tessary::image
