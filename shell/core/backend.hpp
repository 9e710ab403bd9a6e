// What a back end (shell/gtk, or a Windows sibling) provides to the shell core. Internal.
#pragma once

#include <functional>
#include <memory>

#include "app_state.hpp"

namespace shell::backend {

// Prepares the platform's event loop on the calling (main) thread and arranges that clicks on
// native menus reach it.
Result<std::unique_ptr<AppPlatform>> create_app_platform(AppState& app);

// Creates a window with its web view for `settings`, registers it in app.windows and starts
// loading `address`. Main thread.
Status create_window(AppState& app, const WindowSettings& settings, const Url& address);

// Runs the event loop; `on_ready` runs once when the loop is ready. Never returns: the process
// ends with the loop's exit code.
[[noreturn]] void run_loop(AppState& app, std::function<void()> on_ready);

}  // namespace shell::backend
