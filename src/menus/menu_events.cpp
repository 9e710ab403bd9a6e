#include "menus/menu_events.hpp"

#include "configuration/configuration_record.hpp"
#include "lib/main_window.hpp"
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
  shell::WebviewHandle webview = find_main_window(app).webview();
  // An operation that cannot be done leaves the page as it is; there is nobody to tell.
  if (id == "back") {
    webview.go_back();
  } else if (id == "forward") {
    webview.go_forward();
  } else if (id == "refresh") {
    webview.reload();
  } else if (id == "home") {
    auto home = shell::Url::parse(home_address());
    if (!home) shell::fatal_stop("the home address does not parse: " + home.error().message);
    (void)shell::navigate_window(webview, home.value());
  }
}
