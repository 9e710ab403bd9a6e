/*
 * Builds the shared application state from a builder and a configuration, keeps its plug-ins and
 * per-type managed state, runs the event loop and handles exit requests. The handles are thin
 * views over shared state, and web view actions go through the state's platform pointer, which is
 * null once the view is closed. build_application must succeed before run_event_loop, which
 * creates the configured windows, runs the setup hook and delivers Ready from inside the loop.
 * Plug-ins are kept one per name, and event and page-load hooks run on a copy of the list taken
 * under plugins_mutex.
 */
#include "shell/app.hpp"

#include <algorithm>
#include <array>

#include "app_state.hpp"
#include "core_plugins.hpp"
#include "os.hpp"
#include "shell/runtime.hpp"

namespace shell {

const ConfigurationRecord& ApplicationHandle::config() const { return state_->config; }

const std::string& WebviewHandle::label() const { return state_->label; }
const std::string& WebviewHandle::window_label() const { return state_->window_label; }
// The web view holds its application through lock(), so once the application state is gone this
// handle wraps a null pointer.
ApplicationHandle WebviewHandle::app() const { return ApplicationHandle(state_->app.lock()); }

// Each navigation step is silently dropped when the view has no platform, that is, once it is
// closed.
void WebviewHandle::go_back() const {
  if (state_->platform) state_->platform->go_back();
}
void WebviewHandle::go_forward() const {
  if (state_->platform) state_->platform->go_forward();
}
void WebviewHandle::reload() const {
  if (state_->platform) state_->platform->reload();
}
void WebviewHandle::set_new_window_handler(NewWindowHandler handler) const {
  state_->new_window_handler = std::move(handler);
}

const std::string& WindowHandle::label() const { return state_->label; }
WebviewHandle WindowHandle::webview() const { return WebviewHandle(state_->webview); }

// A window is found only when its own label and its web view's label both match, so a window
// without a web view is skipped. The window list is scanned under windows_mutex.
std::optional<WindowHandle> find_window_by_label(const ApplicationHandle& app,
                                                 std::string_view label) {
  std::lock_guard lock(app.state()->windows_mutex);
  for (const auto& window : app.state()->windows) {
    if (window->label == label && window->webview && window->webview->label == label) {
      return WindowHandle(window);
    }
  }
  return std::nullopt;
}

// On the main thread the work runs at once; elsewhere it is only posted. The error covers a
// missing state, a missing platform, or post_to_main refusing the work, and in each of these cases
// the work never runs.
Status run_on_main(const ApplicationHandle& app, std::function<void()> work) {
  if (is_main_thread()) {
    work();
    return Status::success();
  }
  AppState* state = app.state().get();
  if (!state || !state->platform || !state->platform->post_to_main(std::move(work))) {
    return make_error("the event loop is not running");
  }
  return Status::success();
}

void request_app_exit(const ApplicationHandle& app, int code) {
  const std::shared_ptr<AppState>& state = app.state();
  // The lambda holds the state by shared pointer, so the application state outlives the call until
  // the posted request has run.
  if (!run_on_main(app, [state, code] { handle_exit_request(*state, code); })) {
    // The loop is gone: nothing is left to clean up in order, so end here.
    exit_process(code);
  }
}

// The shared flag goes into the event's ExitRequestApi so any plug-in or the run-event callback
// can prevent the exit; it is read only after all of them have seen the event. With no code the
// loop quits with 0.
void handle_exit_request(AppState& app, std::optional<int> code) {
  auto prevented = std::make_shared<bool>(false);
  AppLifecycleEvent event;
  event.kind = AppLifecycleEvent::Kind::ExitRequested;
  event.exit_code = code;
  event.api = ExitRequestApi(prevented);
  deliver_run_event(app, std::move(event));
  if (*prevented) return;
  app.exit_requested = true;
  app.platform->quit_loop(code.value_or(0));
}

std::optional<Url> current_page_url(const WebviewHandle& webview) {
  WebviewPlatform* platform = webview.state()->platform;
  return platform ? platform->current_url() : std::nullopt;
}

Status navigate_window(const WebviewHandle& webview, const Url& address) {
  const std::shared_ptr<WebviewState>& state = webview.state();
  // Off the main thread the result is only whether the work could be posted: the closed-view check
  // happens later on the main thread, and the navigation's own status is discarded.
  if (!is_main_thread()) {
    return run_on_main(ApplicationHandle(state->app.lock()), [state, address] {
      if (state->platform) (void)state->platform->navigate(address);
    });
  }
  if (!state->platform) return make_error("the web view is closed");
  return state->platform->navigate(address);
}

// Returns a copy so the hooks run after the lock is released; a plug-in added while they run is
// seen only by later deliveries.
PluginStore plugins_snapshot(AppState& app) {
  std::lock_guard lock(app.plugins_mutex);
  return app.plugins;
}

// Plug-ins see the event first, in list order, and the application's run-event callback sees it
// last.
void deliver_run_event(AppState& app, AppLifecycleEvent event) {
  ApplicationHandle handle(app.shared_from_this());
  for (const auto& plugin : plugins_snapshot(app)) {
    if (plugin->on_event) plugin->on_event(handle, event);
  }
  if (app.run_event_callback) app.run_event_callback(handle, std::move(event));
}

void deliver_page_load(AppState& app, const WebviewHandle& webview, const PageLoadReport& report) {
  // For page loads the order is reversed: the application's hook runs before the plug-ins.
  if (app.page_load_hook) app.page_load_hook(webview, report);
  for (const auto& plugin : plugins_snapshot(app)) {
    if (plugin->on_page_load) plugin->on_page_load(webview, report);
  }
}

// Each builder call replaces any hook set before and returns the builder for chaining.
PluginBuilder& PluginBuilder::setup(PluginSetupHook hook) {
  definition_.setup = std::move(hook);
  return *this;
}
PluginBuilder& PluginBuilder::on_page_load(PluginPageLoadHook hook) {
  definition_.on_page_load = std::move(hook);
  return *this;
}
PluginBuilder& PluginBuilder::on_webview_ready(PluginWebviewReadyHook hook) {
  definition_.on_webview_ready = std::move(hook);
  return *this;
}
PluginBuilder& PluginBuilder::on_event(PluginRunEventHook hook) {
  definition_.on_event = std::move(hook);
  return *this;
}
PluginBuilder& PluginBuilder::on_command(PluginCommandHandler handler) {
  definition_.on_command = std::move(handler);
  return *this;
}
PluginBuilder& PluginBuilder::js_init_script(std::string script) {
  definition_.js_init_script = std::move(script);
  return *this;
}

PluginBuilder new_plugin_builder(std::string name) { return PluginBuilder(std::move(name)); }

Result<PluginDefinition> finish_plugin(PluginBuilder builder) {
  // Names are refused when empty, equal to one of these, or starting with "core:". For example
  // "window" and "core:x" are refused, while "windows" is accepted.
  static constexpr std::array<std::string_view, 11> reserved = {
      "core",      "app",  "event",   "image",  "menu",       "path",
      "resources", "tray", "webview", "window", "__channel__"};
  const std::string& name = builder.definition_.name;
  if (name.empty() || std::find(reserved.begin(), reserved.end(), name) != reserved.end() ||
      name.starts_with("core:")) {
    return make_error("plug-in name `" + name + "` is reserved for the shell's own plug-ins");
  }
  return std::move(builder.definition_);
}

namespace {

const std::string& name_of(const PluginDefinition& plugin) { return plugin.name; }
const std::string& name_of(const std::shared_ptr<PluginDefinition>& plugin) { return plugin->name; }

// One plug-in per name: a plug-in of the same name goes, the new one is appended.
template <class List, class Plugin> void add_plugin_to_list(List& list, Plugin plugin) {
  // The replaced plug-in is removed wherever it stood, and the new one always goes to the end, so
  // replacing a plug-in also changes its place in the hook order.
  std::string name = name_of(plugin);
  std::erase_if(list, [&](const auto& existing) { return name_of(existing) == name; });
  list.push_back(std::move(plugin));
}

// A plug-in without setup succeeds at once. Its configuration is the section named like the
// plug-in, and it stays null when there is no such section.
Status initialise_plugin(AppState& app, const ApplicationHandle& handle, PluginDefinition& plugin) {
  if (!plugin.setup) return Status::success();
  PluginContext context{plugin.name, nullptr};
  auto section = app.config.plugins.find(plugin.name);
  if (section != app.config.plugins.end()) context.config = section->second;
  return plugin.setup(handle, context);
}

}  // namespace

void add_builder_plugin(AppBuilder& builder, PluginDefinition plugin) {
  add_plugin_to_list(builder.plugins, std::move(plugin));
}

Status add_running_plugin(const ApplicationHandle& app, PluginDefinition plugin) {
  AppState& state = *app.state();
  std::lock_guard lock(state.plugins_mutex);
  // Setup runs while plugins_mutex is held. If it fails, the list keeps any earlier plug-in of
  // that name.
  Status initialised = initialise_plugin(state, app, plugin);
  if (!initialised) return initialised;
  add_plugin_to_list(state.plugins, std::make_shared<PluginDefinition>(std::move(plugin)));
  return Status::success();
}

namespace detail {

void set_managed_state(const ApplicationHandle& app, std::type_index type,
                       std::shared_ptr<void> state) {
  std::lock_guard lock(app.state()->managed_mutex);
  // Any state already stored for the type is replaced.
  app.state()->managed[type] = std::move(state);
}

std::shared_ptr<void> get_managed_state(const ApplicationHandle& app, std::type_index type) {
  std::lock_guard lock(app.state()->managed_mutex);
  auto it = app.state()->managed.find(type);
  return it == app.state()->managed.end() ? nullptr : it->second;
}

std::shared_ptr<void> get_or_set_managed_state(const ApplicationHandle& app, std::type_index type,
                                               std::shared_ptr<void> (*make)()) {
  std::lock_guard lock(app.state()->managed_mutex);
  // operator[] inserts an empty entry first, so make is called only when the type has no state yet
  // or its state is null.
  std::shared_ptr<void>& state = app.state()->managed[type];
  if (!state) state = make();
  return state;
}

}  // namespace detail

AppBuilder create_app_builder() { return AppBuilder{}; }

// Each random byte becomes two lowercase hex digits, high nibble first: byte 0x3b gives "3b", so
// 32 bytes give 64 characters. A failing random source ends the process.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!os::fill_random(raw.data(), raw.size())) {
    fatal_stop(std::string("cannot read ") + os::random_source_name +
               " for the command bridge key");
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

Result<App> build_application(AppBuilder builder, ConfigurationRecord config) {
  auto state = std::make_shared<AppState>();
  ApplicationHandle handle(state);
  state->config = std::move(config);
  state->setup_hook = std::move(builder.setup_hook);
  state->page_load_hook = std::move(builder.page_load_hook);
  state->dispatcher = std::move(builder.command_dispatcher);
  // The key is drawn before the platform check, so every build gets a fresh 64-character key even
  // if it then fails.
  state->bridge_key = random_hex(32);

  if (!builder.platform) return make_error("no platform to run the application on");
  state->platform = std::move(builder.platform);
  Status started = state->platform->start(*state);
  if (!started) return started.error();

  if (builder.menu_hook) {
    auto menu = builder.menu_hook(handle);
    if (!menu) return menu.error();
    state->menu = std::move(menu.value());
  }

  PluginStore plugins;
  // Core plug-ins go in first and builder plug-ins after them, so a builder plug-in sharing a core
  // plug-in's name replaces it and moves to the end of the list.
  for (auto& plugin : core_plugins()) {
    add_plugin_to_list(plugins, std::make_shared<PluginDefinition>(std::move(plugin)));
  }
  for (auto& plugin : builder.plugins) {
    add_plugin_to_list(plugins, std::make_shared<PluginDefinition>(std::move(plugin)));
  }
  {
    std::lock_guard lock(state->plugins_mutex);
    state->plugins = std::move(plugins);
  }
  // Plug-ins are set up in list order, and the first failure ends the build with that plug-in's
  // name in the message.
  for (const auto& plugin : plugins_snapshot(*state)) {
    Status initialised = initialise_plugin(*state, handle, *plugin);
    if (!initialised) {
      return make_error("failed to initialise plug-in `" + plugin->name +
                        "`: " + initialised.error().message);
    }
  }
  // The page scripts are assembled only after every plug-in's setup has succeeded.
  state->page_scripts = assemble_page_scripts(*state);

  App app;
  app.handle_ = handle;
  return app;
}

void add_menu_event_listener(App& app, MenuEventListener listener) {
  app.handle().state()->menu_listeners.push_back(std::move(listener));
}

void run_event_loop(const App& app, RunEventCallback callback) {
  std::shared_ptr<AppState> state = app.handle().state();
  state->run_event_callback = std::move(callback);
  // This callback runs once the loop has started. Windows marked for creation are made in
  // configuration order, and a bad address or a failed creation ends the process. The setup hook
  // runs next, and Ready is delivered last.
  int code = state->platform->run_loop(*state, [state] {
    for (const auto& settings : state->config.windows) {
      if (!settings.create) continue;
      auto address = resolve_window_address(settings, state->config.start_address);
      if (!address) fatal_stop("window `" + settings.label + "`: " + address.error().message);
      Status created = state->platform->create_window(*state, settings, address.value());
      if (!created)
        fatal_stop("failed to create window `" + settings.label + "`: " + created.error().message);
    }
    if (state->setup_hook) {
      Status setup = state->setup_hook(ApplicationHandle(state));
      if (!setup) fatal_stop("Failed to setup app: " + setup.error().message);
    }
    AppLifecycleEvent ready;
    ready.kind = AppLifecycleEvent::Kind::Ready;
    deliver_run_event(*state, std::move(ready));
  });
  // The loop's return code ends the process, so this function never returns to its caller.
  exit_process(code);
}

Result<Url> resolve_window_address(const WindowSettings& window, const Url& start_address) {
  if (window.url == "index.html") return start_address;
  return Url::parse(window.url, &start_address);
}

}  // namespace shell
