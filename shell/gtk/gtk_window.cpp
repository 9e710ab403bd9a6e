// Application windows: a GtkWindow holding the menu bar and one web view, and the window events
// it reports.
#include <vector>

#include "gtk_backend.hpp"
#include "gtk_browsing.hpp"
#include "shell/runtime.hpp"

namespace shell {

namespace {

struct WindowRecord {
  AppState* app = nullptr;
  std::shared_ptr<WindowState> window;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  gint x = G_MININT, y = G_MININT, width = -1, height = -1;
  // A close waits for the page's beforeunload; `page_let_go` once the page allowed it.
  bool asking_page = false;
  bool page_let_go = false;
  // The page's request to ask the user, while the question shows, and the answer.
  WebKitScriptDialog* leave_request = nullptr;
  GtkWidget* question = nullptr;
  bool page_asked = false;
  bool user_leaves = false;
  guint page_deadline = 0;
};

// Marks the toplevels this back end made, so the clean-up at exit finds them among GTK's own.
constexpr const char* window_record_key = "zentrova-window-record";
constexpr const char* popup_window_key = "zentrova-popup-window";
// The same record, found from the window's web view by answers that may come after the window.
constexpr const char* view_record_key = "zentrova-view-window-record";
// A script world of the window's own, so that its probe touches nothing of the page's.
constexpr const char* window_world = "zentrova-window";
// How long a close waits for a page that neither answers nor asks the user.
constexpr guint page_answer_seconds = 5;

void send_window_event(WindowRecord& record, WindowEvent event) {
  AppLifecycleEvent lifecycle;
  lifecycle.kind = AppLifecycleEvent::Kind::Window;
  lifecycle.label = record.window->label;
  lifecycle.window_event = event;
  deliver_run_event(*record.app, std::move(lifecycle));
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* configure, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  gint scale = gtk_widget_get_scale_factor(widget);
  if (configure->width != record.width || configure->height != record.height) {
    record.width = configure->width;
    record.height = configure->height;
    WindowEvent event;
    event.kind = WindowEvent::Kind::Resized;
    event.x = std::int64_t{configure->width} * scale;
    event.y = std::int64_t{configure->height} * scale;
    send_window_event(record, event);
  }
  gint x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  if (x != record.x || y != record.y) {
    record.x = x;
    record.y = y;
    WindowEvent event;
    event.kind = WindowEvent::Kind::Moved;
    event.x = std::int64_t{x} * scale;
    event.y = std::int64_t{y} * scale;
    send_window_event(record, event);
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  WindowEvent event;
  event.kind = WindowEvent::Kind::Focused;
  event.focused = focus->in != 0;
  send_window_event(*static_cast<WindowRecord*>(data), event);
  return FALSE;
}

void stop_waiting(WindowRecord& record) {
  if (record.page_deadline) g_source_remove(record.page_deadline);
  record.page_deadline = 0;
  record.asking_page = false;
  record.page_asked = false;
  record.user_leaves = false;
}

// A page that hangs never answers, and WebKit does not tell: when it has neither answered nor
// asked the user within a while, the close goes ahead, as it did before pages were asked.
gboolean on_page_silent(gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  record.page_deadline = 0;
  if (!record.asking_page || record.leave_request) return G_SOURCE_REMOVE;
  stop_waiting(record);
  record.page_let_go = true;
  gtk_window_close(GTK_WINDOW(record.widget));
  return G_SOURCE_REMOVE;
}

// Answers the page's request and takes the question away.
void end_question(WindowRecord& record, bool leave) {
  if (record.question) {
    g_signal_handlers_disconnect_by_data(record.question, &record);
    gtk_widget_destroy(record.question);
    record.question = nullptr;
  }
  if (record.leave_request) {
    webkit_script_dialog_confirm_set_confirmed(record.leave_request, leave);
    webkit_script_dialog_close(record.leave_request);
    webkit_script_dialog_unref(record.leave_request);
    record.leave_request = nullptr;
  }
}

void on_leave_answer(GtkDialog*, gint answer, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  record.user_leaves = answer == GTK_RESPONSE_ACCEPT;
  end_question(record, record.user_leaves);
}

// While the window is being closed, the page's request to ask the user is answered by a question
// of the window's own: WebKit's own close gives up waiting for the page after a few tens of
// milliseconds and closes, so a busy page would lose its unsaved form. Links and the menu keep
// WebKit's question.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
      !record.asking_page || record.leave_request) {
    return FALSE;
  }
  record.page_asked = true;
  record.leave_request = webkit_script_dialog_ref(dialog);
  if (record.page_deadline) g_source_remove(record.page_deadline);
  record.page_deadline = 0;
  GtkWidget* question = gtk_message_dialog_new(
      GTK_WINDOW(record.widget),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "离开此页？\nLeave this page?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                           "你所做的更改可能不会保存。\n"
                                           "Changes you made may not be saved.");
  gtk_window_set_title(GTK_WINDOW(question), "离开此页 Leave this page");
  gtk_dialog_add_button(GTK_DIALOG(question), "留在此页 _Stay on this page", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(question), "离开并关闭 _Leave and close", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_REJECT);
  g_signal_connect(question, "response", G_CALLBACK(on_leave_answer), &record);
  record.question = question;
  gtk_widget_show_all(question);
  return TRUE;
}

// The web process handles the view's requests in order, so this answer comes once the page's
// beforeunload, and any question it had asked, are over.
void on_close_question_over(GObject* source, GAsyncResult* result, gpointer) {
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
    g_object_unref(value);
  }
  auto* record = static_cast<WindowRecord*>(g_object_get_data(source, view_record_key));
  if (!record || !record->asking_page) return;
  bool leave = !record->page_asked || record->user_leaves;
  stop_waiting(*record);
  if (!leave) return;
  record->page_let_go = true;
  gtk_window_close(GTK_WINDOW(record->widget));
}

// The window closes only when its page lets it: WebKit runs the page's beforeunload, which may
// want the user asked first.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  if (record.page_let_go) return FALSE;  // the window closes
  // A second close while the page is asked asks nothing more.
  if (record.asking_page) return TRUE;
  WindowEvent event;
  event.kind = WindowEvent::Kind::CloseRequested;
  send_window_event(record, event);
  record.asking_page = true;
  // Its "close" is not waited for: it comes also when WebKit stops waiting for a busy page.
  webkit_web_view_try_close(record.view);
  webkit_web_view_evaluate_javascript(record.view, "0", -1, window_world, nullptr, nullptr,
                                      on_close_question_over, nullptr);
  record.page_deadline = g_timeout_add_seconds(page_answer_seconds, on_page_silent, &record);
  return TRUE;
}

void on_scale_factor(GObject* object, GParamSpec*, gpointer data) {
  WindowEvent event;
  event.kind = WindowEvent::Kind::ScaleFactorChanged;
  event.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(object));
  send_window_event(*static_cast<WindowRecord*>(data), event);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  AppState& app = *record->app;
  if (record->window->webview) record->window->webview->platform = nullptr;
  g_signal_handlers_disconnect_by_data(record->view, record);
  g_object_set_data(G_OBJECT(record->view), view_record_key, nullptr);
  end_question(*record, true);
  stop_waiting(*record);
  bool last = false;
  {
    std::lock_guard lock(app.windows_mutex);
    std::erase(app.windows, record->window);
    last = app.windows.empty();
  }
  WindowEvent event;
  event.kind = WindowEvent::Kind::Destroyed;
  send_window_event(*record, event);
  delete record;
  if (last && !app.exit_requested) handle_exit_request(app, std::nullopt);
}

void apply_settings(GtkWindow* window, const WindowSettings& settings) {
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, static_cast<gint>(settings.width),
                              static_cast<gint>(settings.height));
  if (settings.min_width || settings.min_height || settings.max_width || settings.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (settings.min_width || settings.min_height) {
      geometry.min_width = static_cast<gint>(settings.min_width.value_or(0));
      geometry.min_height = static_cast<gint>(settings.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (settings.max_width || settings.max_height) {
      geometry.max_width = static_cast<gint>(settings.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<gint>(settings.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (settings.x && settings.y) {
    gtk_window_move(window, static_cast<gint>(*settings.x), static_cast<gint>(*settings.y));
  } else if (settings.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_deletable(window, settings.closable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_accept_focus(window, settings.focus);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_keep_below(window, settings.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  if (settings.visible_on_all_workspaces) gtk_window_stick(window);
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);
}

void apply_icon(GtkWindow* window, const ConfigurationRecord& config) {
  if (!config.default_window_icon) return;
  const IconImage& icon = *config.default_window_icon;
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  // The pixels are constant data that live for the whole process: no copy, no destroy hook.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
      static_cast<int>(icon.width), static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
      nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// A shown window has handed its icon to the display, and the toolkit reads the pixels again only
// when it shows a window again.
void release_icon_pages(const ConfigurationRecord& config) {
  if (config.default_window_icon) release_constant_pages(config.default_window_icon->rgba);
}

// Starting allocates and frees much in this process (the configuration record, the engine's
// set-up, the first document's load); glibc keeps the freed pages mapped, so once the first
// document has loaded they go back to the system.
void release_heap_after_first_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(
      view, reinterpret_cast<gpointer>(release_heap_after_first_load), nullptr);
  release_free_heap();
}

}  // namespace

namespace gtk {

Status create_window(AppState& app, const WindowSettings& settings, const Url& address) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  apply_settings(window, settings);
  apply_icon(window, app.config);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  if (app.menu) {
    GtkWidget* menu_bar = build_menu_bar(app, *app.menu);
    gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    // The configured size is the page's, as on a platform whose menu bar lies outside the
    // content area: the window grows by the menu bar's height.
    // Hidden entries take no room: measured as it will show.
    gtk_widget_show_all(menu_bar);
    gint natural = 0;
    gtk_widget_get_preferred_height(menu_bar, nullptr, &natural);
    gtk_window_set_default_size(window, static_cast<gint>(settings.width),
                                static_cast<gint>(settings.height) + natural);
  }
  WebviewParts webview = create_webview(app, settings.label, settings.label);
  g_signal_connect(webview.widget, "load-changed", G_CALLBACK(release_heap_after_first_load),
                   nullptr);
  gtk_box_pack_start(GTK_BOX(box), add_browser_keys(window, WEBKIT_WEB_VIEW(webview.widget)), TRUE,
                     TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), create_download_bar(window), FALSE, FALSE, 0);

  auto* record = new WindowRecord{&app, std::make_shared<WindowState>(), widget,
                                  WEBKIT_WEB_VIEW(webview.widget)};
  g_object_set_data(G_OBJECT(widget), window_record_key, record);
  g_object_set_data(G_OBJECT(webview.widget), view_record_key, record);
  record->window->label = settings.label;
  record->window->webview = webview.state;
  {
    std::lock_guard lock(app.windows_mutex);
    app.windows.push_back(record->window);
  }
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), record);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), record);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), record);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), record);
  g_signal_connect(webview.widget, "script-dialog", G_CALLBACK(on_script_dialog), record);

  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor), record);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), record);

  WebviewHandle handle(webview.state);
  for (const auto& plugin : plugins_snapshot(app)) {
    if (plugin->on_webview_ready) plugin->on_webview_ready(handle);
  }
  if (settings.visible) {
    gtk_widget_show_all(widget);
    if (settings.focus) gtk_window_present(window);
    release_icon_pages(app.config);
  }
  return webview.state->platform->navigate(address);
}

void show_popup_window(AppState& app, WebKitWebView* view, const std::string& label) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data(G_OBJECT(widget), popup_window_key, GINT_TO_POINTER(1));
  gtk_window_set_default_size(GTK_WINDOW(widget), 800, 600);
  gtk_window_set_title(GTK_WINDOW(widget), label.c_str());
  apply_icon(GTK_WINDOW(widget), app.config);
  add_page_behaviour(app, view);
  gtk_container_add(GTK_CONTAINER(widget), add_browser_keys(GTK_WINDOW(widget), view));
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), widget);
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* source, GParamSpec*, gpointer data) {
                     const char* title = webkit_web_view_get_title(source);
                     if (title && *title) gtk_window_set_title(GTK_WINDOW(data), title);
                   }),
                   widget);
  gtk_widget_show_all(widget);
  release_icon_pages(app.config);
}

void destroy_windows_for_exit() {
  std::vector<GtkWidget*> doomed;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GObject* object = G_OBJECT(item->data);
    if (auto* record = static_cast<WindowRecord*>(g_object_get_data(object, window_record_key))) {
      // The exit event was the last one: a window going now tells no one, and asks for no
      // second exit.
      g_signal_handlers_disconnect_by_data(object, record);
      g_signal_handlers_disconnect_by_data(record->view, record);
      g_object_set_data(object, window_record_key, nullptr);
      g_object_set_data(G_OBJECT(record->view), view_record_key, nullptr);
      end_question(*record, true);
      stop_waiting(*record);
      if (record->window->webview) record->window->webview->platform = nullptr;
      delete record;
      doomed.push_back(GTK_WIDGET(object));
    } else if (g_object_get_data(object, popup_window_key)) {
      doomed.push_back(GTK_WIDGET(object));
    }
  }
  g_list_free(toplevels);
  // Destroying a window disposes its web view, which closes the page in the web process and lets
  // WebKit keep what the page stored.
  for (GtkWidget* widget : doomed)
    gtk_widget_destroy(widget);
}

}  // namespace gtk

}  // namespace shell
