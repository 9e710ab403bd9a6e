#include "menus/new_window_redirect.hpp"

#include "lib/main_window.hpp"
#include "shell/runtime.hpp"
#include "shell/url.hpp"

namespace {

// Kept with the application: set by its first finished page load and never reset. Main thread
// only.
struct RedirectInstalled {
  bool value = false;
};

}  // namespace

void handle_page_load(const shell::WebviewHandle& webview, const shell::PageLoadReport& report) {
  shell::ApplicationHandle app = webview.app();
  shell::WindowHandle window = find_main_window(app);
  if (report.event != shell::PageLoadEvent::Finished) return;
  auto installed = shell::lookup_or_manage_state<RedirectInstalled>(app);
  if (installed->value) return;
  installed->value = true;
  window.webview().set_new_window_handler(on_new_window_requested);
}

bool on_new_window_requested(const shell::WebviewHandle& webview, const std::string& uri) {
  shell::print_line("NewWindowRequestedEventHandler-----------" + uri);
  // Loaded by the program, the address would escape the engine's own rules for what a page may
  // open (a page cannot send the window to file: or data:, nor start a scheme's handler).
  auto address = shell::Url::parse(uri);
  if (!address || !shell::is_web_address(uri)) {
    shell::print_error_line("new window refused: " + uri + " is not an http or https address");
    return true;
  }
  // A failed load leaves the page as it is.
  (void)shell::navigate_window(webview, address.value());
  return true;
}
