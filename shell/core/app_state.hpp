// The running application's state as the shell core keeps it, and the interfaces through which
// the core reaches the back end. Internal to the shell.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app.hpp"

namespace shell {

// What the core needs from the back end for one web view. Main thread only.
class WebviewPlatform {
 public:
  virtual ~WebviewPlatform() = default;
  virtual void evaluate_script(const std::string& script) = 0;
  // The address of the top-level document, when there is one.
  virtual std::optional<Url> current_url() = 0;
  virtual Status navigate(const Url& address) = 0;
  virtual void go_back() = 0;
  virtual void go_forward() = 0;
  virtual void reload() = 0;
};

class HttpClient;

// The platform object: everything the core needs from its back end for the application (event
// loop, windows, default handler, HTTP). The application builder receives it; the core reaches
// the back end only through it and WebviewPlatform.
class AppPlatform {
 public:
  virtual ~AppPlatform() = default;
  // Prepares the event loop for `app` on the calling (main) thread and arranges that clicks on
  // native menus reach it; fails when there is no display to show windows on.
  virtual Status start(AppState& app) = 0;
  // Creates a window with its web view for `settings`, registers it in app.windows and starts
  // loading `address`. Main thread.
  virtual Status create_window(AppState& app, const WindowSettings& settings,
                               const Url& address) = 0;
  // Runs the event loop; `on_ready` runs once when the loop is ready. Returns the exit code once
  // the loop has ended and the windows are gone. Main thread.
  virtual int run_loop(AppState& app, std::function<void()> on_ready) = 0;
  // Queues `work` for the main thread. Any thread. False when the event loop has ended.
  virtual bool post_to_main(std::function<void()> work) = 0;
  // Ends the event loop with `code`. Main thread.
  virtual void quit_loop(int code) = 0;
  // Hands `url` to the system's default handler as one URI argument (never through a shell).
  // Any thread.
  virtual Status open_with_default_handler(std::string_view url) = 0;
  // The client for the shell's own HTTP requests (the update check). Any thread.
  virtual std::shared_ptr<HttpClient> http_client() = 0;
};

// Plug-ins are shared, not copied, whenever their hooks are called: a plug-in carries its init
// script, which can be hundreds of kilobytes.
using PluginStore = std::vector<std::shared_ptr<PluginDefinition>>;

struct WebviewState {
  std::string label;
  std::string window_label;
  std::weak_ptr<AppState> app;
  WebviewPlatform* platform = nullptr;  // null once the web view is gone; main thread only
  NewWindowHandler new_window_handler;  // main thread only
  // Ids of the documents that registered listeners, oldest first (under listeners_mutex).
  std::vector<std::string> listening_documents;
};

struct WindowState {
  std::string label;
  std::shared_ptr<WebviewState> webview;
};

struct EventListener {
  std::uint32_t id = 0;
  std::string event;
  std::weak_ptr<WebviewState> webview;
  std::string document;
  std::uint64_t handler = 0;
};

struct AppState : std::enable_shared_from_this<AppState> {
  ConfigurationRecord config;
  std::shared_ptr<AppPlatform> platform;

  SetupHook setup_hook;
  PageLoadHook page_load_hook;
  CommandDispatcher dispatcher;
  std::optional<AppMenu> menu;
  unsigned menus_made = 0;  // main thread only
  std::vector<MenuEventListener> menu_listeners;
  RunEventCallback run_event_callback;

  // The plug-in store. Hooks are copied out before they are called, so a hook may add plug-ins.
  std::mutex plugins_mutex;
  PluginStore plugins;

  std::mutex windows_mutex;
  std::vector<std::shared_ptr<WindowState>> windows;

  std::mutex managed_mutex;
  std::map<std::type_index, std::shared_ptr<void>> managed;

  std::mutex listeners_mutex;
  std::vector<EventListener> listeners;
  std::uint32_t next_listener_id = 1;

  // Known only to the top-level documents' bridge: messages without it are dropped.
  std::string bridge_key;
  // Every script a top-level document gets at document start, in order, until the back end has
  // taken them (it keeps them in the engine's own form).
  std::vector<std::string> page_scripts;

  std::atomic<bool> exit_requested{false};
};

// `bytes` random bytes from the system's source, as lower-case hex. Ends the process when the
// source cannot be read.
std::string random_hex(std::size_t bytes);

// The registered plug-ins, to call their hooks outside the plug-in store lock.
PluginStore plugins_snapshot(AppState& app);

// Delivers a lifecycle event: plug-ins' run-event hooks in order, then the run-event callback.
void deliver_run_event(AppState& app, AppLifecycleEvent event);

// Runs a page-load report through the page-load hook and the plug-ins.
void deliver_page_load(AppState& app, const WebviewHandle& webview, const PageLoadReport& report);

// Main-thread part of the exit request: tells everyone, then ends the loop unless prevented.
void handle_exit_request(AppState& app, std::optional<int> code);

// One message from a web view's script message handler. Always answers `reply`. A message that
// does not begin with the bridge key runs nothing and is not parsed. `sender` is the sending
// document's address as the back end verified it (the document the web view committed last, of
// that address's scheme, host and port); without it every command is refused by the ACL.
void receive_page_command(AppState& app, const WebviewHandle& webview, std::string_view message,
                          const std::optional<Url>& sender, ReplyChannel reply);

// The scripts for every top-level document, built from the configuration and the plug-ins; the
// plug-ins' own scripts move into the list.
std::vector<std::string> assemble_page_scripts(AppState& app);

// The member `key` of a command's JSON arguments; null when it is missing or the page sent bytes.
const Json* find_json_argument(const CommandRequest& request, std::string_view key);

// A reply channel whose answer the back end delivers. `send` runs on the main thread once, with
// the answer as the text of a JSON object {"ok": bool, "value"|"error": ...}.
ReplyChannel make_reply_channel(AppState& app, std::function<void(std::string answer)> send);

}  // namespace shell
