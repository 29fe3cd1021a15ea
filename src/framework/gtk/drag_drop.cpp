// Drag-and-drop of files from outside onto the window, reported to the page as the window's drag events.

#include "framework/drag_events.h"
#include "framework/gtk/gtk_internal.h"

namespace tessary::framework {

// A zero leave_source means no leave is queued. Removing a queued one lets a motion or drop that
// follows a leave keep the drag going.
void cancel_pending_leave(Window& w) {
  if (w.leave_source != 0) {
    g_source_remove(w.leave_source);
    w.leave_source = 0;
  }
}

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool external_file_drag(GdkDragContext* context) {
  // A drag whose source widget belongs to this process is not from outside. Otherwise only drags
  // that offer a URI list count.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside the page
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  return false;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  return guarded<gboolean>("a drag over the window", FALSE, [&]() -> gboolean {
    auto& w = *static_cast<Window*>(data);
    if (!external_file_drag(context)) return FALSE;
    cancel_pending_leave(w);
    w.drag_x = x;
    w.drag_y = y;
    // On the first motion of a drag, an Enter request is queued and the data requested. The enter
    // event waits for that data in on_drag_data_received, and later motions send over events only
    // after it.
    if (!w.drag_tracking) {
      w.drag_tracking = true;
      w.drag_entered = false;
      w.drop_requests.push_back(DropRequest::Enter);
      gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (w.drag_entered) {
      w.emit(DRAG_OVER_EVENT, drag_position_payload(x, y));
    }
    // Offers a copy; returning TRUE claims this motion for this handler.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  });
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  guarded("a drag leaving the window", [&] {
    auto& w = *static_cast<Window*>(data);
    if (!w.drag_tracking && !external_file_drag(context)) return;
    // Stops the view's own leave handling for a drag that this code tracks.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop: the leave counts only when no drop follows at once.
    cancel_pending_leave(w);
    // The leave is deferred to an idle callback; a drop arriving before it runs cancels it. A
    // leave event is emitted only if the page saw an enter.
    w.leave_source = g_idle_add(
        [](gpointer p) -> gboolean {
          auto& win = *static_cast<Window*>(p);
          win.leave_source = 0;
          if (win.drag_entered) win.emit(DRAG_LEAVE_EVENT, "null");
          win.drag_tracking = false;
          win.drag_entered = false;
          return G_SOURCE_REMOVE;
        },
        &w);
  });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  return guarded<gboolean>("a drop on the window", FALSE, [&]() -> gboolean {
    auto& w = *static_cast<Window*>(data);
    if (!external_file_drag(context)) return FALSE;
    cancel_pending_leave(w);
    w.drag_x = x;
    w.drag_y = y;
    // Requests queue in the same order as their data replies, so the front entry tells whether a
    // reply answers an enter or a drop.
    w.drop_requests.push_back(DropRequest::Drop);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
  });
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  guarded("the data of a drop", [&] {
    auto& w = *static_cast<Window*>(data);
    if (w.drop_requests.empty()) return;  // not ours: the page's own drag
    // Emission stops only for data this code asked for.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    DropRequest kind = w.drop_requests.front();
    w.drop_requests.pop_front();
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** u = uris; *u != nullptr; ++u) {
        // URIs that are not local file URIs fail conversion and are left out, so paths can be
        // empty.
        if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
          paths.emplace_back(file);
          g_free(file);
        }
      }
      g_strfreev(uris);
    }
    std::string payload = drag_paths_payload(paths, w.drag_x, w.drag_y);
    // A drop always emits, finishes the drag as a successful copy and resets tracking. An enter
    // reply is emitted at most once per drag, and not after a leave has cleared tracking.
    if (kind == DropRequest::Drop) {
      w.emit(DRAG_DROP_EVENT, payload);
      gtk_drag_finish(context, TRUE, FALSE, time);
      w.drag_tracking = false;
      w.drag_entered = false;
    } else if (!w.drag_entered && w.drag_tracking) {
      w.drag_entered = true;
      w.emit(DRAG_ENTER_EVENT, payload);
    }
  });
}

}  // namespace

// All four handlers take &w as a raw pointer to the window.
void connect_drag_drop(Window& w) {
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
}

}  // namespace tessary::framework
