/*
 * Implements the hooks the shell calls. Setup adds the updater plug-in and then looks up the main
 * window. The menu hook builds the window menu, the page-load hook logs each report and forwards
 * it, and the run-event hook logs only exit requests.
 */
#include "lib/app_hooks.hpp"

#include "lib/main_window.hpp"
#include "menus/new_window_redirect.hpp"
#include "menus/window_menu.hpp"
#include "shell/runtime.hpp"
#include "shell/updater_plugin.hpp"

shell::Status setup_app(const shell::ApplicationHandle& app) {
  shell::Status added = shell::add_running_plugin(app, shell::build_updater_plugin());
  // If adding the plug-in fails, that status is returned and the window lookup is skipped.
  if (!added) return added;
  (void)find_main_window(app);
  // The lookup's result is discarded, so setup succeeds whatever it finds.
  return shell::Status::success();
}

shell::Result<shell::AppMenu> menu_hook(const shell::ApplicationHandle& app) {
#ifdef ZENTROVA_FORCE_MENU_HOOK_FAILURE
  (void)app;
  // With this macro defined, the hook fails on every call and app is left unused.
  return shell::make_error("menu failure forced by this test build");
#else
  return build_window_menu(app);
#endif
}

void on_page_load(const shell::WebviewHandle& webview, const shell::PageLoadReport& report) {
  shell::print_line("on_page_load-----------" + report.debug_string());
  handle_page_load(webview, report);
}

void handle_run_event(const shell::ApplicationHandle& app, const shell::AppLifecycleEvent& event) {
  (void)app;
  // Every other event kind is ignored without output.
  if (event.kind == shell::AppLifecycleEvent::Kind::ExitRequested) {
    shell::print_line("RunEvent::ExitRequested-----------" + event.debug_string());
  }
}
