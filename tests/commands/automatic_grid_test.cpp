// Clean enlarged pixel art converted through the command layer with automatic grid detection.
#include <gtest/gtest.h>

#include "call_support.h"
#include "dot_smither/helpers.h"
#include "image/image.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

using call_support::call;
using call_support::Json;
using support::TempFolder;

TEST(AutomaticGrid, EnlargedSpriteComesBackAtItsOwnSize) {
  TempFolder t;
  const auto sprite = tessary::dot_smither::testing::enlarged_sprite(16, 16, 8, 1, 11, 1);
  support::write_bytes(t / "in/sprite.png", tessary::dot_smither::testing::png_of(sprite.enlarged));
  support::make_dirs(t / "out");
  // A null gridSize asks the converter to detect the cell size itself; the "{grid}" part of the
  // template then names the file after what it found, which is why the result is read from
  // "sprite_8px.png".
  const Json args = {{"imagePaths", Json::array({t / "in/sprite.png"})},
                     {"outputPath", t / "out"},
                     {"paletteSize", 16},
                     {"scaleFactor", 2},
                     {"filenameTemplate", "{original}_{grid}"},
                     {"gridSize", nullptr},
                     {"paletteId", nullptr},
                     {"scaleOnly", false}};
  // The whole compact reply is compared as text, so key order and number formatting must match
  // exactly.
  ASSERT_EQ(call("convert_images", args).reply.json, R"({"success":1,"failed":0,"skipped":0,"failureLogs":[]})");

  // 16 by 16 cells of 8 pixels, enlarged twice: every dot is a 2 by 2 block of its own colour.
  auto out = tessary::dot_smither::testing::decode_rgba(support::read_bytes(t / "out/sprite_8px.png"));
  // The detected 16 by 16 dots, times scaleFactor 2, give 32 pixels each way.
  ASSERT_EQ(out.width, 32u);
  ASSERT_EQ(out.height, 32u);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      // Integer halving maps each output pixel to its dot: for example (5,3) and (4,2) both come
      // from dot (2,1).
      ASSERT_EQ(tessary::dot_smither::testing::pixel(out, x, y),
                tessary::dot_smither::testing::pixel(sprite.dots, x / 2, y / 2))
          << x << "," << y;
    }
  }
}
