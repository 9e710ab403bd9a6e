// What a user expects of a browser window beyond the page itself: browser keys and a find bar,
// prompts for the site's permission requests, desktop notifications, error pages of our own, and
// drops that never replace the page with a local file.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_state.hpp"

namespace shell::gtk {

// The page behaviour every web view of the program gets, main or popup: no file: loads, the
// permission prompts, desktop notifications, the error pages. Call before the view's first load.
void add_page_behaviour(AppState& app, WebKitWebView* view);

// The parts of add_page_behaviour.
void add_error_pages(WebKitWebView* view);
void add_permission_prompts(AppState& app, WebKitWebView* view);
// The notifications that `view`'s pages show go to the desktop's notification service, under the
// application's name and icon; the service's clicks and closing go back to the pages.
void add_desktop_notifications(AppState& app, WebKitWebView* view);

// F5 / Ctrl+R (reload), Ctrl+F5 / Ctrl+Shift+R (reload past the cache), Alt+Left / Alt+Right
// and mouse buttons 8 / 9 (back, forward), Ctrl+F (find bar), Ctrl+P (print) in `window`, which
// shows `view`. Returns the widget to pack where the view would go: the view with its find bar
// below it (floating, like the view).
GtkWidget* add_browser_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace shell::gtk
