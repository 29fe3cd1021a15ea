#include <gtest/gtest.h>

#include "dot_smither/engine.h"
#include "helpers.h"

namespace tessary::dot_smither {
namespace {

using testing::image_of;
using testing::pixel;
using testing::Px;

TEST(RemapToPalette, NearestEntryEarliestOnTiesAlphaKept) {
  // 300 entries: the nearest is the last one; two equal distances pick the earlier entry.
  std::vector<Rgb> palette;
  for (int i = 0; i < 299; ++i) palette.push_back({uint8_t(i % 50), 0, 0});
  palette.push_back({200, 200, 200});
  const RgbaImage img = image_of(4, 1, {{199, 201, 200, 255}, {100, 0, 0, 128}, {7, 8, 9, 0}, {0, 0, 0, 1}});
  const RgbaImage out = remap_to_palette(img, palette);
  EXPECT_EQ(pixel(out, 0, 0), (Px{200, 200, 200, 255}));
  EXPECT_EQ(pixel(out, 1, 0), (Px{49, 0, 0, 128}));  // first of the entries equal to 49
  EXPECT_EQ(pixel(out, 2, 0), (Px{7, 8, 9, 0}));     // transparent pixels are copied as they are
  EXPECT_EQ(pixel(out, 3, 0), (Px{0, 0, 0, 1}));

  const std::vector<Rgb> tie{{10, 0, 0}, {0, 10, 0}};
  EXPECT_EQ(pixel(remap_to_palette(image_of(1, 1, {{5, 5, 0, 255}}), tie), 0, 0), (Px{10, 0, 0, 255}));
}

}  // namespace
}  // namespace tessary::dot_smither
