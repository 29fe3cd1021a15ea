// The memory a thumbnail takes, counted by an operator new of this program's own (it has no other
// tests, so nothing else depends on how it allocates).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "commands/image_info.h"
#include "image/image.h"
#include "image/resample.h"
#include "image/test_files.h"
#include "support/temp_folder.h"

namespace {

std::atomic<std::int64_t> g_live{0}, g_peak{0};

// Each block carries its size in front, keeping the default alignment of new. Neither function is
// inlined into the operators, where the compiler would take the malloc and free for those of new.
constexpr std::size_t HEADER = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

__attribute__((noinline)) void* counted_alloc(std::size_t n) {
  auto* block = static_cast<char*>(std::malloc(n + HEADER));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = n;
  const std::int64_t now = g_live.fetch_add(std::int64_t(n)) + std::int64_t(n);
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return block + HEADER;
}

__attribute__((noinline)) void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - HEADER;
  g_live.fetch_sub(std::int64_t(*reinterpret_cast<std::size_t*>(block)));
  std::free(block);
}

// The most that f holds allocated through new at any one time beyond what was held when it started.
template <class F>
std::int64_t peak_bytes_of(F&& f) {
  const std::int64_t before = g_live.load();
  g_peak.store(before);
  f();
  return g_peak.load() - before;
}

constexpr std::int64_t MIB = std::int64_t(1) << 20;

TEST(ThumbnailMemory, ATallImageCostsItsDecodedPixels) {
  tessary::testing::TempFolder t;
  constexpr std::uint32_t height = 100'000'000;
  const std::string path = t / "tall.png";
  tessary::testing::write_bytes(path, tessary::image::testing::make_tall_zero_grey_png(height));
  std::string url;
  const std::int64_t peak = peak_bytes_of([&] {
    auto r = tessary::commands::thumbnail_data_url(path);
    ASSERT_TRUE(r.ok()) << r.error();
    url = std::move(r).value();
  });
  // The file's bytes, its decoded pixels (one byte each) and little more.
  EXPECT_LE(peak, std::int64_t(height) + 2 * MIB);
  EXPECT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
}

TEST(ThumbnailMemory, TheResamplerHoldsNoTableOfTheSource) {
  // Wide and tall sources of every layout's sample size; the result is at most 80 x 80.
  struct Case {
    std::uint32_t w, h;
    std::uint8_t channels, depth;
  } cases[] = {{2'000'000, 1, 1, 8}, {1, 2'000'000, 1, 8}, {300'000, 3, 4, 16}, {3, 300'000, 2, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    tessary::image::Image source;
    source.width = c.w;
    source.height = c.h;
    source.channels = c.channels;
    source.bit_depth = c.depth;
    source.data.assign(source.byte_size(), 7);
    tessary::image::Image thumb;
    const std::int64_t peak = peak_bytes_of([&] { thumb = tessary::image::scale_to_fit(source, 80, 80); });
    EXPECT_LE(peak, 64 * 1024);
    EXPECT_EQ(thumb.data.size(), thumb.byte_size());
  }
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
