#pragma once
// How the web view draws: with the GPU where there is one, without GL where OpenGL is only a software
// rasteriser.

#include <string_view>

namespace tessary::framework {

// True when `renderer`, the OpenGL renderer's name (GL_RENDERER), names a software rasteriser, or is
// empty because no OpenGL context could be made. On such a renderer the web view's GPU path draws
// slowly and its painting workers have crashed inside the driver, so the view draws without it.
bool software_gl_renderer(std::string_view renderer);

}  // namespace tessary::framework
