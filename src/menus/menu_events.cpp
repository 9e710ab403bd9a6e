#include "menus/menu_events.hpp"

#include "configuration/configuration_record.hpp"
#include "lib/main_window.hpp"
#include "menus/new_window_redirect.hpp"
#include "shell/runtime.hpp"

namespace {

// The site root without its trailing "/"; it parses back to the same address.
constexpr std::string_view home_address() {
  constexpr std::string_view root = site_root_url;
  return root.substr(0, root.size() - 1);
}

}  // namespace

void menu_event_listener(const shell::ApplicationHandle& app, const shell::MenuEvent& event) {
  handle_menu_event(app, event.id);
}

void handle_menu_event(const shell::ApplicationHandle& app, const std::string& id) {
  shell::print_line("on_menu_event--------" + id);
  shell::WindowHandle window = find_main_window(app);
  if (id == "back" || id == "forward" || id == "refresh") {
    run_webview_command(std::move(window), id);
  } else if (id == "home") {
    auto home = shell::Url::parse(home_address());
    if (!home) shell::fatal_stop("the home address does not parse: " + home.error().message);
    (void)shell::navigate_window(window.webview(), home.value());
  }
}

void run_webview_command(shell::WindowHandle window, std::string command) {
  shell::Status handed = shell::with_native_webview(
      window.webview(), [command = std::move(command)](std::shared_ptr<shell::NativeWebView> webview) {
        apply_webview_command(command, std::move(webview));
      });
  if (!handed) shell::fatal_stop("failed to run a web-view command: " + handed.error().message);
}

void apply_webview_command(std::string command, std::shared_ptr<shell::NativeWebView> webview) {
  std::shared_ptr<shell::CoreWebView> core;
  if (!shell::succeeded(webview->get_core_webview(core)) || !core) {
    shell::fatal_stop("failed to get the core web view");
  }
  // A failed operation leaves the page as it is; there is nothing to report to anyone.
  if (command == "back") {
    (void)core->go_back();
  } else if (command == "forward") {
    (void)core->go_forward();
  } else if (command == "refresh") {
    (void)core->reload();
  } else if (command == "add_NewWindowRequested") {
    install_new_window_redirect(*core);
  }
}
