// Browser keys of a window and its find bar. The window sees a key before the page does, so a
// page cannot take these keys away; every other key reaches the page as before. No zoom keys and
// no inspector: the window settings keep those off.
#include <string>

#include "gtk_browsing.hpp"

namespace shell::gtk {

namespace {

// Matches ignore case, and stepping past the last match wraps around to the first.
constexpr WebKitFindOptions find_options = static_cast<WebKitFindOptions>(
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
// Counting stops here, so a huge page cannot keep the engine counting.
constexpr guint max_counted_matches = 1000;

// There is one FindBar per window, allocated in add_browser_keys and deleted when its box is
// destroyed. Its address is the user data of every handler below. The widget pointers hold no
// references of their own; the box owns the widgets.
struct FindBar {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitFindController* controller = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
};

std::string entry_text(const FindBar& find) { return gtk_entry_get_text(GTK_ENTRY(find.entry)); }

// Counting is requested with a limit one above max_counted_matches, so a count of 1001 means "more
// than 1000" and shows as "1000+". A count of 1 shows as "1 match" and 5 as "5 matches".
void show_count(FindBar& find, guint matches) {
  std::string text;
  if (matches == 0) {
    text = "无匹配 · No matches";
  } else if (matches > max_counted_matches) {
    text = std::to_string(max_counted_matches) + "+ 处匹配 · " +
           std::to_string(max_counted_matches) + "+ matches";
  } else {
    text = std::to_string(matches) + " 处匹配 · " + std::to_string(matches) +
           (matches == 1 ? " match" : " matches");
  }
  gtk_label_set_text(GTK_LABEL(find.count), text.c_str());
}

// An empty entry ends the highlighting and clears the count rather than searching for nothing.
// Otherwise the first matches are highlighted, and the count arrives later through
// counted-matches, or failed-to-find-text shows zero.
void search(FindBar& find) {
  std::string text = entry_text(find);
  if (text.empty()) {
    webkit_find_controller_search_finish(find.controller);
    gtk_label_set_text(GTK_LABEL(find.count), "");
    return;
  }
  webkit_find_controller_search(find.controller, text.c_str(), find_options, max_counted_matches);
  webkit_find_controller_count_matches(find.controller, text.c_str(), find_options,
                                       max_counted_matches + 1);
}

// Stepping does nothing while the entry is empty, because no search is active then.
void search_next(FindBar& find) {
  if (entry_text(find).empty()) return;
  webkit_find_controller_search_next(find.controller);
}

void search_previous(FindBar& find) {
  if (entry_text(find).empty()) return;
  webkit_find_controller_search_previous(find.controller);
}

// Selecting the whole text lets typing replace the last term. Searching again brings back the
// highlights for text kept from an earlier opening.
void open_find_bar(FindBar& find) {
  gtk_widget_show(find.bar);
  gtk_widget_grab_focus(find.entry);
  gtk_editable_select_region(GTK_EDITABLE(find.entry), 0, -1);
  search(find);
}

// Returns early when the bar is already hidden. Focus goes back to the view so that keys reach the
// page again.
void close_find_bar(FindBar& find) {
  if (!gtk_widget_get_visible(find.bar)) return;
  webkit_find_controller_search_finish(find.controller);
  gtk_widget_hide(find.bar);
  gtk_widget_grab_focus(GTK_WIDGET(find.view));
}

void on_counted_matches(WebKitFindController*, guint matches, gpointer data) {
  show_count(*static_cast<FindBar*>(data), matches);
}

void on_failed_to_find(WebKitFindController*, gpointer data) {
  show_count(*static_cast<FindBar*>(data), 0);
}

// Shift+Enter steps back and plain Enter steps forward. Masking with the default modifier mask
// ignores states such as Num Lock. Any other modifier, or any other key, is passed on by returning
// FALSE.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
               event->keyval == GDK_KEY_ISO_Enter;
  if (!enter) return FALSE;
  if (modifiers == GDK_SHIFT_MASK) {
    search_previous(find);
  } else if (modifiers == 0) {
    search_next(find);
  } else {
    return FALSE;
  }
  return TRUE;
}

// The buttons never take focus, so clicking them leaves the cursor in the entry and Enter keeps
// working.
GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

// show_all followed by hide makes the children visible while the bar stays hidden. A later
// gtk_widget_show on the bar alone then displays it complete.
GtkWidget* build_find_bar(FindBar& find) {
  find.bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(find.bar), 4);
  find.entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(find.entry), "在页面中查找 · Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(find.entry), 30);
  GtkWidget* previous = icon_button("go-up-symbolic", "上一个 · Previous (Shift+Enter)");
  GtkWidget* next = icon_button("go-down-symbolic", "下一个 · Next (Enter)");
  find.count = gtk_label_new("");
  GtkWidget* close = icon_button("window-close-symbolic", "关闭 · Close (Esc)");
  gtk_box_pack_start(GTK_BOX(find.bar), find.entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find.bar), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find.bar), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find.bar), find.count, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(find.bar), close, FALSE, FALSE, 0);
  gtk_widget_show_all(find.bar);
  gtk_widget_hide(find.bar);
  // Shown on Ctrl+F only, not when the window shows all its widgets.
  gtk_widget_set_no_show_all(find.bar, TRUE);

  // Escape in the entry raises stop-search, which closes the bar. The entry's match-stepping
  // bindings and the arrow buttons share search_next and search_previous.
  g_signal_connect_swapped(find.entry, "search-changed",
                           G_CALLBACK(+[](FindBar* data) { search(*data); }), &find);
  g_signal_connect_swapped(find.entry, "stop-search",
                           G_CALLBACK(+[](FindBar* data) { close_find_bar(*data); }), &find);
  g_signal_connect_swapped(find.entry, "next-match",
                           G_CALLBACK(+[](FindBar* data) { search_next(*data); }), &find);
  g_signal_connect_swapped(find.entry, "previous-match",
                           G_CALLBACK(+[](FindBar* data) { search_previous(*data); }), &find);
  g_signal_connect(find.entry, "key-press-event", G_CALLBACK(on_entry_key), &find);
  g_signal_connect_swapped(previous, "clicked",
                           G_CALLBACK(+[](FindBar* data) { search_previous(*data); }), &find);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* data) { search_next(*data); }),
                           &find);
  g_signal_connect_swapped(close, "clicked",
                           G_CALLBACK(+[](FindBar* data) { close_find_bar(*data); }), &find);
  // These controller handlers are removed in the box's destroy handler. The controller belongs to
  // the view, and the FindBar they point at is deleted there.
  g_signal_connect(find.controller, "counted-matches", G_CALLBACK(on_counted_matches), &find);
  g_signal_connect(find.controller, "failed-to-find-text", G_CALLBACK(on_failed_to_find), &find);
  return find.bar;
}

// Like window.print(): the print dialog for the whole page, modal to the window.
void print_page(GtkWindow* window, WebKitWebView* view) {
  // The print operation is released once the dialog call returns.
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_run_dialog(operation, window);
  g_object_unref(operation);
}

// Connected to the window, this handler runs before the focused view gets the key. Returning TRUE
// keeps the key from the page. Modifiers must match exactly, so Ctrl+Alt+R reaches the page
// untouched.
gboolean on_window_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto& find = *static_cast<FindBar*>(data);
  WebKitWebView* view = find.view;
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  // With Shift held the key arrives as GDK_KEY_R. Lowering it lets Ctrl+Shift+R match the
  // GDK_KEY_r test.
  guint key = gdk_keyval_to_lower(event->keyval);
  constexpr guint ctrl = GDK_CONTROL_MASK;
  constexpr guint ctrl_shift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
  constexpr guint alt = GDK_MOD1_MASK;
  if ((key == GDK_KEY_F5 && modifiers == 0) || (key == GDK_KEY_r && modifiers == ctrl)) {
    webkit_web_view_reload(view);
  } else if ((key == GDK_KEY_F5 && modifiers == ctrl) ||
             (key == GDK_KEY_r && modifiers == ctrl_shift)) {
    webkit_web_view_reload_bypass_cache(view);
  } else if ((key == GDK_KEY_Left || key == GDK_KEY_KP_Left) && modifiers == alt) {
    webkit_web_view_go_back(view);
  } else if ((key == GDK_KEY_Right || key == GDK_KEY_KP_Right) && modifiers == alt) {
    webkit_web_view_go_forward(view);
  } else if (key == GDK_KEY_f && modifiers == ctrl) {
    open_find_bar(find);
  } else if (key == GDK_KEY_p && modifiers == ctrl) {
    print_page(GTK_WINDOW(widget), view);
  } else {
    return FALSE;
  }
  return TRUE;
}

// Mouse buttons 8 and 9 are the back and forward side buttons; the page never sees them.
gboolean on_view_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  // Both press and release of buttons 8 and 9 are consumed so the page sees neither. Only the
  // single press navigates, so double-click events move nothing.
  if (event->button != 8 && event->button != 9) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    if (event->button == 8) {
      webkit_web_view_go_back(WEBKIT_WEB_VIEW(widget));
    } else {
      webkit_web_view_go_forward(WEBKIT_WEB_VIEW(widget));
    }
  }
  return TRUE;
}

}  // namespace

// The view is packed to take all extra space, with the find bar beneath it.
GtkWidget* add_browser_keys(GtkWindow* window, WebKitWebView* view) {
  auto* find = new FindBar;
  find->window = window;
  find->view = view;
  find->controller = webkit_web_view_get_find_controller(view);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), build_find_bar(*find), FALSE, FALSE, 0);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), find);
  // These handlers need no data; they act on the view that received the event.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_view_button), nullptr);
  // The controller belongs to the view and the key handler to the window; both go with the box.
  g_signal_connect_swapped(box, "destroy", G_CALLBACK(+[](FindBar* data) {
                             // Disconnecting by data pointer removes both controller handlers and
                             // the window's key handler. This must happen before the delete so
                             // none of them runs with a freed FindBar.
                             g_signal_handlers_disconnect_by_data(data->controller, data);
                             g_signal_handlers_disconnect_by_data(data->window, data);
                             delete data;
                           }),
                           find);
  return box;
}

}  // namespace shell::gtk
