// The OpenGL renderer of this machine's display, asked once at start-up, which decides how the web view
// draws (see framework/rendering.h).

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {

// Makes a throwaway OpenGL ES 2 context on a 1×1 pixel buffer only to read GL_RENDERER, which
// needs a current context; any failing step leaves the name empty.
std::string gl_renderer_name() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return {};
  std::string name;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // Exactly one matching config is asked for; a failed API bind or no match skips straight to
  // terminating the display.
  if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, config_attributes, &config, 1, &configs) &&
      configs == 1) {
    const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT && eglMakeCurrent(display, surface, surface, context)) {
      if (const GLubyte* renderer = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(renderer);
      // Unbound before destruction, so neither the context nor the surface is still current when
      // it is destroyed.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  }
  // Reached on every path after a successful initialisation, followed by releasing this thread's
  // EGL state.
  eglTerminate(display);
  eglReleaseThread();
  return name;
}

}  // namespace tessary::framework
