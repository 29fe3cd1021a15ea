/*
 * Tests that parse_semver accepts only three dot-separated decimal numbers, refusing leading
 * zeros, pre-release tags and missing or extra parts.
 */
#include "framework/configuration.h"

#include <gtest/gtest.h>

namespace tessary::framework {
namespace {

TEST(SemVerTest, ParsesOnlyThreePlainNumbers) {
  auto v = parse_semver("1.0.0");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 0u);
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1..0", "1.0.0-beta"})
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tessary::framework
