// Web views on WebKitGTK: page scripts, the command bridge's message handler, page-load reports
// and new-window requests.
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "embedded/shell_page_relay.hpp"
#include "gtk_backend.hpp"
#include "gtk_browsing.hpp"
#include "relay_message.hpp"
#include "shell/runtime.hpp"

namespace shell::gtk {

namespace {

// What the relay reads as "ask again": the call waited for the name of a document that had just
// committed, and that name has now reached the document's relay. No answer of the program's is
// this text (every one is a JSON object).
constexpr const char* send_again = "send again";

// The way back to the relay for one of its messages; answered once, with the text given. Dropped
// unanswered on the main thread, WebKit answers it with nothing, which the bridge reads as a
// failure; elsewhere (an answer that could not reach the main loop) it is left for the process's
// end, as WebKit's objects are touched on the main thread only.
class RelayReply {
 public:
  RelayReply(JSCContext* context, WebKitScriptMessageReply* reply)
      : context_(JSC_CONTEXT(g_object_ref(context))),
        reply_(webkit_script_message_reply_ref(reply)) {}
  RelayReply(const RelayReply&) = delete;
  RelayReply& operator=(const RelayReply&) = delete;
  ~RelayReply() {
    if (g_main_context_is_owner(g_main_context_default())) release();
  }

  void send(const std::string& text) {
    if (!reply_) return;
    JSCValue* result = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, result);
    g_object_unref(result);
    release();
  }

 private:
  void release() {
    if (reply_) webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    if (context_) g_object_unref(std::exchange(context_, nullptr));
  }

  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
};

// One web view's back-end state; lives until the WebKitWebView is destroyed.
class GtkWebview final : public WebviewPlatform {
 public:
  GtkWebview(AppState& app, WebKitWebView* view, std::shared_ptr<WebviewState> state)
      : app_(app), view_(view), state_(std::move(state)) {}

  ~GtkWebview() override { state_->platform = nullptr; }

  void evaluate_script(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  std::optional<Url> current_url() override {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri) return std::nullopt;
    auto parsed = Url::parse(uri);
    if (!parsed) return std::nullopt;
    return parsed.value();
  }

  Status navigate(const Url& address) override {
    webkit_web_view_load_uri(view_, address.href().c_str());
    return Status::success();
  }

  void go_back() override { webkit_web_view_go_back(view_); }
  void go_forward() override { webkit_web_view_go_forward(view_); }
  void reload() override { webkit_web_view_reload(view_); }

  AppState& app() { return app_; }
  WebKitWebView* view() { return view_; }
  const std::shared_ptr<WebviewState>& state() { return state_; }
  // The address of the main frame's navigation that the policy let through and that has not
  // started yet (see on_navigation_allowed).
  std::optional<std::string> next_load_uri;
  // The top-level document that committed last: its address and the name it was given. A
  // message counts as this document's only when it carries the name.
  std::optional<Url> committed_address;
  std::string document_name;
  // Names handed to documents that the relay has not received yet. While one is on its way, a
  // message without the committed name may be the new document's own, sent before its name came
  // (with none, or, from a document restored from the page cache, with the one it had before):
  // such a message waits in `waiting_for_name` and is asked again once every name has arrived.
  int names_on_their_way = 0;
  std::vector<std::shared_ptr<RelayReply>> waiting_for_name;

 private:
  AppState& app_;
  WebKitWebView* view_;
  std::shared_ptr<WebviewState> state_;
};

// The script world of the program's own, where the relay and the message handler live.
constexpr const char* relay_world = "zentrova";

void on_document_named(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<WebviewState>> state(
      static_cast<std::weak_ptr<WebviewState>*>(data));
  // A document that went before the name reached it fails here; the name is on its way no more.
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  auto owner = state->lock();
  auto* webview = owner ? static_cast<GtkWebview*>(owner->platform) : nullptr;
  if (!webview || --webview->names_on_their_way > 0) return;
  for (const auto& reply : std::exchange(webview->waiting_for_name, {}))
    reply->send(send_again);
}

// Gives the top-level document now shown in `webview` its name, through its relay.
void name_document(GtkWebview& webview) {
  const std::string& name = webview.document_name;
  std::string script = "window.__zentrovaName = \"" + name + "\";";
  ++webview.names_on_their_way;
  webkit_web_view_evaluate_javascript(
      webview.view(), script.data(), static_cast<gssize>(script.size()), relay_world, nullptr,
      nullptr, on_document_named, new std::weak_ptr<WebviewState>(webview.state()));
}

bool is_blank(const std::string& uri) { return uri.empty() || uri == "about:blank"; }

std::string next_popup_label(AppState& app) {
  return "popup-" + std::to_string(++backend_state(app).popups_opened);
}

// Offers a new-window request to the web view's handler; true when it took the request.
bool offer_new_window(GtkWebview& webview, const std::string& uri) {
  NewWindowHandler handler = webview.state()->new_window_handler;  // it may replace itself
  return handler && handler(WebviewHandle(webview.state()), uri);
}

std::string requested_uri(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

GtkWidget* on_popup_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data);

// The default handling of a new-window request: a plain window of its own showing `uri`.
// Its web view is none of the application's: a view that WebKit creates for a page (one
// returned from "create") inherits the opener's user content, and so the page scripts and the
// command bridge, whose messages would then pass for the main web view's. This one shares only
// the browsing data, so the pages it shows get no access to the program. The price: the page
// gets no handle on the window it opened (window.open gives null), as with "noopener".
void open_popup(AppState& app, const std::string& uri) {
  if (!is_web_address(uri)) {
    print_error_line("new window refused: " + uri + " is not an http or https address");
    return;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(app),
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "create", G_CALLBACK(on_popup_create), &app);
  watch_downloads(app, view);
  show_popup_window(app, view, next_popup_label(app));
  webkit_web_view_load_uri(view, uri.c_str());
}

// A request goes to the opener's handlers first (when it is one of the application's web
// views), and gets the default handling when none takes it.
void deliver_new_window(AppState& app, GtkWebview* opener, const std::string& uri) {
  if (opener && offer_new_window(*opener, uri)) return;
  open_popup(app, uri);
}

// A request for a blank window (window.open('') or window.open()) says nothing yet about where
// it will go: the opener usually sets the new window's location right after. A hidden web view
// catches that first real navigation, which is then delivered like any request, so that a
// redirected request loads the final address instead of blanking the current page. The
// catcher never loads anything itself.
struct BlankCatcher {
  AppState* app;
  std::weak_ptr<WebviewState> opener;  // empty when a popup asked
  WebKitWebView* view;                 // our reference, until the catcher is released
  bool released = false;
};

gboolean destroy_widget_when_idle(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
  return G_SOURCE_REMOVE;
}

void release_catcher(BlankCatcher& catcher) {
  catcher.released = true;
  // Not inside WebKit's own signal emission for this view.
  g_idle_add(destroy_widget_when_idle, catcher.view);
}

gboolean on_catcher_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* catcher = static_cast<BlankCatcher*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  std::string uri = requested_uri(webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  if (!catcher->released && is_blank(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (catcher->released) return TRUE;
  release_catcher(*catcher);
  auto state = catcher->opener.lock();
  deliver_new_window(*catcher->app, state ? static_cast<GtkWebview*>(state->platform) : nullptr,
                     uri);
  return TRUE;
}

// The opener closed the blank window before sending it anywhere.
void on_catcher_close(WebKitWebView*, gpointer data) {
  auto* catcher = static_cast<BlankCatcher*>(data);
  if (!catcher->released) release_catcher(*catcher);
}

// WebKit gives a view returned from "create" its opener's user content whatever user content
// manager the view is made with: the page scripts, the relay and the message handler of the main
// web view, which any page that opened the window could script. The catcher's documents never
// get a name (its relay sends at once, unnamed, also once its opener has written an address of
// its own into it), so everything they send is refused.
GtkWidget* catch_blank_window(AppState& app, std::weak_ptr<WebviewState> opener,
                              WebKitWebView* opener_view) {
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener_view, nullptr));
  g_object_ref_sink(view);
  auto* catcher = new BlankCatcher{&app, std::move(opener), view};
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_catcher_decide_policy), catcher,
      [](gpointer closure_data, GClosure*) { delete static_cast<BlankCatcher*>(closure_data); },
      G_CONNECT_DEFAULT);
  g_signal_connect(view, "close", G_CALLBACK(on_catcher_close), catcher);
  return GTK_WIDGET(view);
}

GtkWidget* on_popup_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  std::string uri = requested_uri(action);
  if (is_blank(uri)) return catch_blank_window(app, {}, opener);
  open_popup(app, uri);
  return nullptr;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& webview = *static_cast<GtkWebview*>(data);
  std::string uri = requested_uri(action);
  if (is_blank(uri)) return catch_blank_window(webview.app(), webview.state(), webview.view());
  deliver_new_window(webview.app(), &webview, uri);
  return nullptr;
}

// WebKit cannot show mailto: and tel: addresses and would replace the page with an error page;
// like a browser, the web view leaves the page alone and hands a link the user followed to the
// desktop's handler. Pages cannot start the handler by script alone, and no other scheme is
// handed on.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = requested_uri(action);
  std::string scheme = uri.substr(0, uri.find(':'));
  for (char& c : scheme)
    c = static_cast<char>(g_ascii_tolower(c));
  if (scheme != "mailto" && scheme != "tel") return FALSE;
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action)) {
    Status opened = launch_default_handler(uri);
    if (!opened) print_error_line(opened.error().message);
  }
  return TRUE;
}

void report_page_load(GtkWebview& webview, PageLoadEvent event, const char* uri) {
  if (!uri) return;
  auto url = Url::parse(uri);
  if (!url) return;
  deliver_page_load(webview.app(), WebviewHandle(webview.state()),
                    PageLoadReport{url.value(), event});
}

// A load that the page starts (a link, a form, a script, the page's own history calls) shows the
// previous page's address until it commits, so the Started report takes the address of the
// navigation the policy just let through. Connected after every other "decide-policy" handler:
// a navigation another one has taken or ignored never gets here, and so never names a later
// load. What is left over (a frame's navigation, a same-document one, one ignored later) is
// dropped at the next address change or load phase.
gboolean on_navigation_allowed(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto& webview = *static_cast<GtkWebview*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  webview.next_load_uri = requested_uri(action);
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& webview = *static_cast<GtkWebview*>(data);
  std::optional<std::string> next = std::move(webview.next_load_uri);
  webview.next_load_uri.reset();
  if (event == WEBKIT_LOAD_STARTED) {
    // A load the policy never saw (an error page, say) is one the program asked for, and the
    // web view shows its address from the start.
    report_page_load(webview, PageLoadEvent::Started,
                     next ? next->c_str() : webkit_web_view_get_uri(view));
  } else if (event == WEBKIT_LOAD_FINISHED) {
    report_page_load(webview, PageLoadEvent::Finished, webkit_web_view_get_uri(view));
  }
}

// The committed document gets a fresh name; its predecessor's calls are refused from now on.
void on_load_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& webview = *static_cast<GtkWebview*>(data);
  webview.document_name = random_hex(16);
  webview.committed_address.reset();
  if (const char* uri = webkit_web_view_get_uri(view)) {
    if (auto parsed = Url::parse(uri)) webview.committed_address = parsed.value();
  }
  name_document(webview);
}

void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data) {
  static_cast<GtkWebview*>(data)->next_load_uri.reset();
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& webview = *static_cast<GtkWebview*>(data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(
        reply, "the command bridge refused this message: it is not a text");
    return TRUE;
  }
  char* bytes = jsc_value_to_string(value);
  std::string message(bytes ? bytes : "");
  g_free(bytes);
  RelayMessage parts = split_relay_message(message);
  auto relay_reply = std::make_shared<RelayReply>(jsc_value_get_context(value), reply);
  if (parts.complete && webview.names_on_their_way > 0 && parts.document != webview.document_name) {
    webview.waiting_for_name.push_back(std::move(relay_reply));
    return TRUE;
  }
  std::optional<Url> sender =
      verified_sender(parts, webview.document_name, webview.committed_address);
  ReplyChannel channel = make_reply_channel(
      webview.app(), [relay_reply](const std::string& answer) { relay_reply->send(answer); });
  receive_page_command(webview.app(), WebviewHandle(webview.state()), parts.text, sender,
                       std::move(channel));
  return TRUE;
}

void on_webview_destroy(GtkWidget*, gpointer data) { delete static_cast<GtkWebview*>(data); }

}  // namespace

BackendState::~BackendState() {
  for (WebKitUserScript* script : page_scripts)
    webkit_user_script_unref(script);
  if (ready_view) g_object_unref(ready_view);
  if (web_context) g_object_unref(web_context);
}

BackendState& backend_state(AppState& app) {
  return *lookup_or_manage_state<BackendState>(ApplicationHandle(app.shared_from_this()));
}

WebKitWebContext* web_context(AppState& app) {
  WebKitWebContext*& context = backend_state(app).web_context;
  if (context) return context;
  std::string data = std::string(g_get_user_data_dir()) + "/" + app.config.identifier;
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + app.config.identifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);
  return context;
}

namespace {

// The page scripts as the engine keeps them, made once for every web view: the engine holds its
// own copy of each text, and the page-script bundle alone is a third of a megabyte, so the
// program's copies go once these exist.
const std::vector<WebKitUserScript*>& page_user_scripts(AppState& app) {
  std::vector<WebKitUserScript*>& scripts = backend_state(app).page_scripts;
  if (!app.page_scripts.empty()) {
    for (const auto& source : app.page_scripts) {
      scripts.push_back(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                               nullptr));
    }
    std::vector<std::string>().swap(app.page_scripts);
  }
  return scripts;
}

// An application web view without page scripts yet; floating.
WebKitWebView* new_app_webview(AppState& app) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Frames and page scripts reach the handler only through a top-level document's relay.
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      shell_page_relay().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, relay_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "zentrova",
                                                                         relay_world);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
#ifdef ZENTROVA_PAGE_CONSOLE
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(app), "settings",
                              settings, "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  return WEBKIT_WEB_VIEW(widget);
}

}  // namespace

void start_engine(AppState& app) {
  WebKitWebContext* context = web_context(app);
  bool window_at_start = false;
  std::vector<std::string> hosts;
  for (const auto& settings : app.config.windows) {
    if (!settings.create) continue;
    window_at_start = true;
    auto address = resolve_window_address(settings, app.config.start_address);
    if (!address || address.value().host_kind() != HostKind::Domain) continue;
    std::string host = address.value().hostname();
    if (std::find(hosts.begin(), hosts.end(), host) != hosts.end()) continue;
    // Starts the network process too.
    webkit_web_context_prefetch_dns(context, host.c_str());
    hosts.push_back(std::move(host));
  }
  WebKitWebView*& ready_view = backend_state(app).ready_view;
  if (!window_at_start || ready_view) return;
  ready_view = new_app_webview(app);
  g_object_ref_sink(ready_view);
  // A web view gets its web process only when it is first asked to do something; a script in
  // its empty document starts the process with no page load (and so no load events).
  webkit_web_view_evaluate_javascript(ready_view, "undefined", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

WebviewParts create_webview(AppState& app, const std::string& label,
                            const std::string& window_label) {
  WebKitWebView* view = std::exchange(backend_state(app).ready_view, nullptr);
  if (view) {
    // Floating again, like a new one: the window that packs it takes this reference.
    g_object_force_floating(G_OBJECT(view));
  } else {
    view = new_app_webview(app);
  }
  GtkWidget* widget = GTK_WIDGET(view);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  for (WebKitUserScript* script : page_user_scripts(app)) {
    webkit_user_content_manager_add_script(content, script);
  }

  auto state = std::make_shared<WebviewState>();
  state->label = label;
  state->window_label = window_label;
  state->app = app.weak_from_this();
  auto* webview = new GtkWebview(app, view, state);
  state->platform = webview;

  g_signal_connect(content, "script-message-with-reply-received::zentrova",
                   G_CALLBACK(on_script_message), webview);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), webview);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_committed), webview);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), webview);
  g_signal_connect(view, "create", G_CALLBACK(on_create), webview);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  watch_downloads(app, view);
  g_signal_connect(view, "destroy", G_CALLBACK(on_webview_destroy), webview);
  add_page_behaviour(app, view);
  // Keep this the last "decide-policy" handler.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_navigation_allowed), webview);
  return WebviewParts{widget, state};
}

}  // namespace shell::gtk
