/*
 * Decides from the OpenGL renderer's name whether the web view should draw without GL.
 */
#include "framework/rendering.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tessary::framework {

bool software_gl_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Empty or blank (only spaces and tabs) means no renderer name, which counts as software.
  if (lower.find_first_not_of(" \t") == std::string::npos) return true;
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace tessary::framework
