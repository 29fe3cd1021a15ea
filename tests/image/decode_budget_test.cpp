#include "image/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "image/image.h"
#include "test_files.h"

namespace tessary::image {
namespace {

// Waits (bounded) until `n` reservations of `budget` wait for room.
void wait_for_waiters(const DecodeBudget& budget, std::size_t n) {
  for (int i = 0; i < 2000 && budget.waiting() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(budget.waiting(), n);
}

TEST(DecodeBudget, LargeReservationsShareTheBudgetInTurn) {
  DecodeBudget budget(100, 10);
  auto a = budget.reserve(60);
  auto b = budget.reserve(40);
  EXPECT_EQ(budget.in_use(), 100u);
  {
    auto small = budget.reserve(9);  // never waits and counts for nothing
    EXPECT_EQ(small.bytes(), 0u);
    EXPECT_EQ(budget.in_use(), 100u);
  }

  std::atomic<int> order{0};
  int big_turn = 0, later_turn = 0;
  // Over the whole budget: runs only once nothing else is reserved.
  std::thread big([&] {
    auto r = budget.reserve(150);
    big_turn = ++order;
    EXPECT_EQ(budget.in_use(), 150u);
  });
  wait_for_waiters(budget, 1);
  // Would fit once `b` is gone, but comes after the big one.
  std::thread later([&] {
    auto r = budget.reserve(30);
    later_turn = ++order;
  });
  wait_for_waiters(budget, 2);
  b = {};
  a = {};
  big.join();
  later.join();
  EXPECT_EQ(big_turn, 1);
  EXPECT_EQ(later_turn, 2);
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
}

// Both decoders take their memory from the process-wide budget before they allocate it: with the
// budget held, a large decode waits, and it completes once the budget is given back.
TEST(DecodeBudget, LargeDecodesWaitForTheProcessBudget) {
  testing::PngLayout palette;  // 1-bit palette rows of 2.9 MB that expand to 69 MB of RGB
  palette.width = palette.height = 4800;
  palette.bit_depth = 1;
  palette.color_type = 3;
  palette.plte = {0, 0, 0, 250, 200, 100};
  palette.rows.assign(palette.height, std::vector<uint8_t>(palette.width / 8, 0x0F));
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"palette PNG", testing::make_png(palette)},
      {"progressive JPEG", testing::make_empty_scan_jpeg(3000, 1)},  // 27 MB of output, 54 MB of coefficients
  };
  DecodeBudget& budget = decode_budget();
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    auto held = budget.reserve(budget.total_bytes());
    auto decoded = std::async(std::launch::async, [&bytes = bytes] { return decode_image(bytes); });
    wait_for_waiters(budget, 1);
    EXPECT_EQ(decoded.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    held = {};
    auto image = decoded.get();
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->data.size(), image->byte_size());
    EXPECT_EQ(budget.in_use(), 0u);
  }
}

// The decoder is held to the working memory its header announces; every layout of a valid progressive
// file still decodes within it, wide and tall ones included.
TEST(JpegCodec, ProgressiveFilesOfEveryLayoutDecodeWithinTheirAnnouncedMemory) {
  struct Case {
    uint32_t w, h;
    int components, luma_sampling;
  };
  for (const Case& c : {Case{640, 480, 3, 2}, Case{640, 480, 3, 1}, Case{601, 333, 1, 1}, Case{300, 200, 4, 1},
                        Case{30000, 16, 3, 2}, Case{16, 30000, 3, 2}, Case{30000, 9, 4, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << ", " << c.components << " components, sampling "
                                      << c.luma_sampling);
    auto image = decode_image(testing::make_progressive_jpeg(c.w, c.h, c.components, c.luma_sampling));
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->height, c.h);
    EXPECT_EQ(image->channels, c.components == 1 ? 1 : 3);
  }
}

}  // namespace
}  // namespace tessary::image
