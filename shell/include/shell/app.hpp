// The web-view shell's application interface: builder, plug-ins, hooks, the running application's
// handles, lifecycle events, page loads, page commands and events.
//
// Threads: unless a declaration says otherwise, call these on the main thread (the thread that
// runs the event loop). Handles are reference-counted and may be copied to any thread; what they
// refer to is only touched on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/config.hpp"
#include "shell/json.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell {

struct AppState;
class AppPlatform;
struct WindowState;
struct WebviewState;

// A shared handle to the running application (windows, events, plug-in state, exit).
class ApplicationHandle {
 public:
  ApplicationHandle() = default;
  explicit ApplicationHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  const std::shared_ptr<AppState>& state() const { return state_; }
  // The configuration the application was built from.
  const ConfigurationRecord& config() const;

 private:
  std::shared_ptr<AppState> state_;
};

class WebviewHandle;

// Sees every request of a page in the web view to open a new window, with the requested address.
// True: the handler took the request, and the shell opens no window for it. False: the shell's
// own handling (a window of its own for a web address).
using NewWindowHandler = std::function<bool(const WebviewHandle& webview, const std::string& uri)>;

// A web view of the application. Valid for as long as any copy exists; operations on a web view
// that has been closed do nothing and report an error where they can fail.
class WebviewHandle {
 public:
  WebviewHandle() = default;
  explicit WebviewHandle(std::shared_ptr<WebviewState> state) : state_(std::move(state)) {}
  const std::string& label() const;
  const std::string& window_label() const;
  ApplicationHandle app() const;
  const std::shared_ptr<WebviewState>& state() const { return state_; }

  // One step back or forward in the web view's history, or a reload of its page; nothing when
  // there is no such step. Main thread.
  void go_back() const;
  void go_forward() const;
  void reload() const;
  // Replaces the web view's new-window handler (an empty one restores the shell's handling).
  // Main thread; the handler is called there.
  void set_new_window_handler(NewWindowHandler handler) const;

 private:
  std::shared_ptr<WebviewState> state_;
};

// A window with its one web view.
class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
  const std::string& label() const;
  WebviewHandle webview() const;
  const std::shared_ptr<WindowState>& state() const { return state_; }

 private:
  std::shared_ptr<WindowState> state_;
};

// The window whose web view has `label` and belongs to a window of the same label.
std::optional<WindowHandle> find_window_by_label(const ApplicationHandle& app,
                                                 std::string_view label);

// Runs `work` on the main thread: at once when called there, otherwise queued for the event
// loop. Any thread. Fails without running `work` when the application or its event loop has
// ended; what that means is the caller's to decide.
Status run_on_main(const ApplicationHandle& app, std::function<void()> work);

// Asks the application to exit with `code`. Any thread; returns at once. The run-event callback
// sees an exit request carrying the code.
void request_app_exit(const ApplicationHandle& app, int code);

// The address of the web view's current top-level document, when there is one.
std::optional<Url> current_page_url(const WebviewHandle& webview);

// Asks the web view to load `address`. On the main thread at once; from another thread queued.
Status navigate_window(const WebviewHandle& webview, const Url& address);

enum class PageLoadEvent { Started, Finished };

struct PageLoadReport {
  Url url;
  PageLoadEvent event = PageLoadEvent::Started;
  // "PageLoadReport { url: Url { ... }, event: Started }"
  std::string debug_string() const;
};

// Given with an exit request; prevent() would keep the application running.
class ExitRequestApi {
 public:
  explicit ExitRequestApi(std::shared_ptr<bool> prevented) : prevented_(std::move(prevented)) {}
  void prevent() const { *prevented_ = true; }

 private:
  std::shared_ptr<bool> prevented_;
};

struct WindowEvent {
  enum class Kind {
    Resized,
    Moved,
    CloseRequested,
    Destroyed,
    Focused,
    ScaleFactorChanged,
    DragDrop,
    ThemeChanged
  };
  Kind kind = Kind::Resized;
  std::int64_t x = 0, y = 0;  // Resized: width/height; Moved: position (physical pixels)
  bool focused = false;
  double scale_factor = 1.0;
  bool dark = false;
  std::string debug_string() const;
};

struct AppLifecycleEvent {
  enum class Kind { Ready, ExitRequested, Exit, Window, Webview, MainEventsCleared };
  Kind kind = Kind::Ready;
  std::optional<int> exit_code;       // ExitRequested
  std::optional<ExitRequestApi> api;  // ExitRequested
  std::string label;                  // Window / Webview: the label
  WindowEvent window_event;           // Window
  std::string webview_event;          // Webview: the event's name
  // "ExitRequested { code: None, api: ExitRequestApi(..) }", "Ready", ...
  std::string debug_string() const;
};

class ReplyChannelState;

// The page's pending call. Answered at most once; later answers are ignored. Any thread: the
// answer is carried to the main thread and delivered to the page there.
class ReplyChannel {
 public:
  ReplyChannel() = default;
  explicit ReplyChannel(std::shared_ptr<ReplyChannelState> state) : state_(std::move(state)) {}
  void resolve(Json value) const;
  void reject(Json failure) const;
  bool answered() const;

 private:
  std::shared_ptr<ReplyChannelState> state_;
};

// What a page sent as arguments: a JSON value (normally an object of named values) or raw bytes.
using CommandArguments = std::variant<Json, std::string>;

struct CommandRequest {
  std::string name;
  WebviewHandle webview;
  CommandArguments arguments;
  ReplyChannel reply;
  std::optional<std::vector<CommandGrant>> permissions;
  // The calling document, as its command bridge identifies it ("" when it gave none).
  std::string document;
  // The calling document's address, as the program verified it; permission checks read this,
  // never the web view's current address (which changes before the old document stops).
  std::optional<Url> sender;
};

// The page's call resolves with `value` (JSON null when none is given).
void reply_to_command(const CommandRequest& request, Json value = nullptr);
// The page's call fails with `failure` (a text).
void reply_failure(const CommandRequest& request, std::string_view failure);

// Argument extraction. The handle form always succeeds; the text form accepts a JSON string only,
// the true/false form a JSON boolean only. Failures carry the text the page receives:
// "invalid args `key` for command `cmd`: <reason>".
template <class T>
Result<T> extract_command_argument(const CommandRequest& request, std::string_view command,
                                   std::string_view key);
template <>
Result<ApplicationHandle> extract_command_argument<ApplicationHandle>(const CommandRequest&,
                                                                      std::string_view,
                                                                      std::string_view);
template <>
Result<std::string> extract_command_argument<std::string>(const CommandRequest&, std::string_view,
                                                          std::string_view);
template <>
Result<bool> extract_command_argument<bool>(const CommandRequest&, std::string_view,
                                            std::string_view);

// Letters and digits of any script, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// Delivers `event` to every listener registered for it in the application's web views, with the
// payload text that `write_payload` appends. Any thread. An illegal name is an error; an emission
// that reaches no listener succeeds.
Status emit_to_all_webviews(const ApplicationHandle& app, std::string_view event,
                            const std::function<void(std::string& writer)>& write_payload);

struct PluginContext {
  std::string name;
  Json config;  // the plug-in's section of the plug-in settings, null when there is none
};

using PluginSetupHook = std::function<Status(const ApplicationHandle&, PluginContext&)>;
using PluginPageLoadHook = std::function<void(const WebviewHandle&, const PageLoadReport&)>;
using PluginWebviewReadyHook = std::function<void(const WebviewHandle&)>;
using PluginRunEventHook = std::function<void(const ApplicationHandle&, const AppLifecycleEvent&)>;
// Gets the command name without the "plugin:<name>|" prefix. Returns false when the plug-in does
// not know the command (the shell then answers "Command ... not found").
using PluginCommandHandler = std::function<bool(std::string_view command, CommandRequest& request)>;

struct PluginDefinition {
  std::string name;
  PluginSetupHook setup;
  PluginPageLoadHook on_page_load;
  PluginWebviewReadyHook on_webview_ready;
  PluginRunEventHook on_event;
  PluginCommandHandler on_command;
  std::optional<std::string> js_init_script;
};

class PluginBuilder {
 public:
  explicit PluginBuilder(std::string name) { definition_.name = std::move(name); }
  PluginBuilder& setup(PluginSetupHook hook);
  PluginBuilder& on_page_load(PluginPageLoadHook hook);
  PluginBuilder& on_webview_ready(PluginWebviewReadyHook hook);
  PluginBuilder& on_event(PluginRunEventHook hook);
  PluginBuilder& on_command(PluginCommandHandler handler);
  PluginBuilder& js_init_script(std::string script);

 private:
  friend Result<PluginDefinition> finish_plugin(PluginBuilder builder);
  PluginDefinition definition_;
};

PluginBuilder new_plugin_builder(std::string name);
// Fails for the names the shell reserves for its own plug-ins.
Result<PluginDefinition> finish_plugin(PluginBuilder builder);

// Under the plug-in store lock: initialises `plugin` with its section of the plug-in settings and,
// on success, registers it (a plug-in of the same name is replaced, the new one goes last).
Status add_running_plugin(const ApplicationHandle& app, PluginDefinition plugin);

// State that a plug-in registers for others to find, one value per type.
template <class T> void manage_state(const ApplicationHandle& app, std::shared_ptr<T> state);
template <class T> std::shared_ptr<T> lookup_managed_state(const ApplicationHandle& app);
// The registered state of type T; a default-made one is registered first when there is none.
// Any thread.
template <class T> std::shared_ptr<T> lookup_or_manage_state(const ApplicationHandle& app);

using SetupHook = std::function<Status(const ApplicationHandle&)>;
using MenuHook = std::function<Result<AppMenu>(const ApplicationHandle&)>;
using PageLoadHook = std::function<void(const WebviewHandle&, const PageLoadReport&)>;
// True when the command is the program's own (answered now or later), false otherwise (the
// request is released unanswered and the shell answers "Command <name> not found").
using CommandDispatcher = std::function<bool(CommandRequest)>;
using RunEventCallback = std::function<void(const ApplicationHandle&, AppLifecycleEvent)>;
using MenuEventListener = std::function<void(const ApplicationHandle&, const MenuEvent&)>;

class AppBuilder {
 public:
  std::vector<PluginDefinition> plugins;
  SetupHook setup_hook;
  MenuHook menu_hook;
  PageLoadHook page_load_hook;
  CommandDispatcher command_dispatcher;
  // The back end the application runs on (create_gtk_platform() in shell/gtk_platform.hpp);
  // building fails without one.
  std::shared_ptr<AppPlatform> platform;
};

AppBuilder create_app_builder();
// Removes every plug-in of the same name, then appends `plugin`.
void add_builder_plugin(AppBuilder& builder, PluginDefinition plugin);

class App {
 public:
  const ApplicationHandle& handle() const { return handle_; }

 private:
  friend Result<App> build_application(AppBuilder builder, ConfigurationRecord config);
  ApplicationHandle handle_;
};

Result<App> build_application(AppBuilder builder, ConfigurationRecord config);

// Adds a process-wide menu listener: every click on any menu item reaches it on the main thread.
void add_menu_event_listener(App& app, MenuEventListener listener);

// Runs the event loop on the calling thread and ends the process when it ends (exit code 0, or
// the code of an exit request).
[[noreturn]] void run_event_loop(const App& app, RunEventCallback callback);

}  // namespace shell

#include "shell/detail/managed_state.hpp"
