/*
 * Checks software_gl_renderer on renderer strings. An empty string, where no context could be
 * made, counts as software.
 */
#include "framework/rendering.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tessary::framework {
namespace {

TEST(Rendering, DrawsWithoutGlOnlyOnSoftwareRasterisers) {
  // The AMD string mentions LLVM and virgl mentions Mesa, yet both count as hardware.
  const std::pair<std::string, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"Google SwiftShader", true},
      {"", true},  // no context could be made
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Mesa)", false},
  };
  for (const auto& [renderer, software] : cases) EXPECT_EQ(software_gl_renderer(renderer), software) << renderer;
}

}  // namespace
}  // namespace tessary::framework
