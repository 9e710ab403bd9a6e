// The application menu as a GtkMenuBar whose entries are commands, not drop-downs.
//
// GTK 3 treats a click on a menu-bar item without a submenu as the start of a menu interaction:
// "activate" only follows a press held for about half a second, and the menu shell then swallows
// the next click. The items here take the mouse themselves instead: a press is consumed, and a
// release inside the item activates it once. The keyboard path (F10, arrows, Return) still goes
// through the menu shell and ends in "activate".
#include "gtk_backend.hpp"

namespace shell::gtk {

namespace {

struct ItemRecord {
  AppState* app;
  std::string id;
  bool pressed = false;
};

void deliver_menu_event(ItemRecord& record) {
  ApplicationHandle handle(record.app->shared_from_this());
  MenuEvent event{record.id};
  auto listeners = record.app->menu_listeners;
  for (const auto& listener : listeners)
    listener(handle, event);
}

gboolean on_press(GtkWidget*, GdkEventButton* button, gpointer data) {
  if (button->type != GDK_BUTTON_PRESS || button->button != GDK_BUTTON_PRIMARY) return TRUE;
  static_cast<ItemRecord*>(data)->pressed = true;
  return TRUE;
}

gboolean on_release(GtkWidget* widget, GdkEventButton* button, gpointer data) {
  auto& record = *static_cast<ItemRecord*>(data);
  if (button->button != GDK_BUTTON_PRIMARY || !record.pressed) return TRUE;
  record.pressed = false;
  // Allocations are relative to the widget's GdkWindow; compare in root coordinates.
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  gint origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &origin_x, &origin_y);
  double local_x = button->x_root - origin_x - area.x;
  double local_y = button->y_root - origin_y - area.y;
  if (local_x >= 0 && local_y >= 0 && local_x < area.width && local_y < area.height) {
    // A click while the keyboard has the menu bar active (after F10) would otherwise leave the
    // menu shell holding its grab, and the next click anywhere in the window would only close it.
    GtkWidget* shell = gtk_widget_get_parent(widget);
    if (GTK_IS_MENU_SHELL(shell)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
    deliver_menu_event(record);
  }
  return TRUE;
}

void on_activate(GtkMenuItem*, gpointer data) {
  deliver_menu_event(*static_cast<ItemRecord*>(data));
}

}  // namespace

GtkWidget* build_menu_bar(AppState& app, const AppMenu& menu) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& item : menu.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    auto* record = new ItemRecord{&app, item.id};
    g_signal_connect(entry, "button-press-event", G_CALLBACK(on_press), record);
    g_signal_connect(entry, "button-release-event", G_CALLBACK(on_release), record);
    g_signal_connect(entry, "activate", G_CALLBACK(on_activate), record);
    g_signal_connect_swapped(
        entry, "destroy", G_CALLBACK(+[](gpointer data) { delete static_cast<ItemRecord*>(data); }),
        record);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), entry);
  }
  return bar;
}

}  // namespace shell::gtk
