// Internal pieces of the GTK 3 + WebKitGTK back end.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.hpp"

namespace shell::gtk {

// Creates a window with its web view for `settings`, registers it in app.windows and starts
// loading `address`. Main thread.
Status create_window(AppState& app, const WindowSettings& settings, const Url& address);

// Hands `uri` to the desktop's default handler through GIO, as one argument. Any thread.
Status launch_default_handler(std::string_view uri);

// What the back end keeps for one application, in the application's managed state. Main thread
// only.
struct BackendState {
  BackendState() = default;
  BackendState(const BackendState&) = delete;
  BackendState& operator=(const BackendState&) = delete;
  ~BackendState();

  WebKitWebContext* web_context = nullptr;      // see web_context
  WebKitWebView* ready_view = nullptr;          // made by start_engine for the first window
  unsigned popups_opened = 0;                   // numbers the popup windows' labels
  std::vector<WebKitUserScript*> page_scripts;  // see page_user_scripts
};
BackendState& backend_state(AppState& app);

// The application's one web context: browsing data in the XDG data folder named by the
// application identifier, web-process sandbox on.
WebKitWebContext* web_context(AppState& app);

// Starts the engine's network process (resolving the hosts of the windows made at start) and
// the web process of the first window's web view, which create_webview then hands out: their
// start-up runs while the rest of the application and its window are made.
void start_engine(AppState& app);

// A web view of the application with its page scripts, command bridge and page-load reports.
// The returned widget is floating; the window that packs it owns it.
struct WebviewParts {
  GtkWidget* widget = nullptr;
  std::shared_ptr<WebviewState> state;
};
WebviewParts create_webview(AppState& app, const std::string& label,
                            const std::string& window_label);

// A plain window (no menu bar) showing a web view that WebKit opened for a new-window request.
void show_popup_window(AppState& app, WebKitWebView* view, const std::string& label);

// Destroys the application's windows and popup windows, with their web views, without any
// window event; the event loop has ended. Main thread.
void destroy_windows_for_exit();

// Responses `view` cannot show become downloads, and every download of the application's web
// context is saved into the user's download folder and listed in a download bar.
void watch_downloads(AppState& app, WebKitWebView* view);

// The download bar of `window`, hidden until a download starts; while downloads run, closing the
// window first asks whether to cancel them. Call before anything else handles the window's
// delete-event.
GtkWidget* create_download_bar(GtkWindow* window);

// Whether there is a session bus to ask; without one GIO would try to start one.
bool has_session_bus();

// The application menu as a menu bar whose entries activate on a single click or the keyboard.
GtkWidget* build_menu_bar(AppState& app, const AppMenu& menu);

}  // namespace shell::gtk
