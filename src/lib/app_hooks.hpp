// The hooks that the shell calls: setup, menu, page load and run events. Main thread.
#pragma once

#include "shell/app.hpp"

shell::Status setup_app(const shell::ApplicationHandle& app);
shell::Result<shell::AppMenu> menu_hook(const shell::ApplicationHandle& app);
void on_page_load(const shell::WebviewHandle& webview, const shell::PageLoadReport& report);
void handle_run_event(const shell::ApplicationHandle& app, const shell::AppLifecycleEvent& event);
