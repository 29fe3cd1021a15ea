/* A picture of a window for the end-to-end test, as the X server shows it: the X window id (decimal) on
 * the command line, a PNG of the window's whole area on standard output. Unlike the WebDriver screenshot
 * it does not ask the web view to draw, so it works however the view draws. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: e2e_capture WINDOW-ID\n");
    return 2;
  }
  GdkWindow* window =
      gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), (Window)strtoul(argv[1], NULL, 10));
  if (window == NULL) {
    fprintf(stderr, "e2e_capture: no window %s\n", argv[1]);
    return 1;
  }
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  gchar* png = NULL;
  gsize size = 0;
  if (picture == NULL || !gdk_pixbuf_save_to_buffer(picture, &png, &size, "png", NULL, NULL)) {
    fprintf(stderr, "e2e_capture: the window could not be read\n");
    return 1;
  }
  fwrite(png, 1, size, stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}
