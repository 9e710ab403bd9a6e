#include "menus/new_window_redirect.hpp"

#include "lib/main_window.hpp"
#include "menus/menu_events.hpp"
#include "shell/runtime.hpp"
#include "shell/url.hpp"

namespace {

// Set by the first finished page load and never reset; main thread only.
bool new_window_handler_installed = false;

}  // namespace

void handle_page_load(const shell::WebviewHandle& webview, const shell::PageLoadReport& report) {
  shell::WindowHandle window = find_main_window(webview.app());
  if (report.event == shell::PageLoadEvent::Finished && !new_window_handler_installed) {
    new_window_handler_installed = true;
    run_webview_command(window, "add_NewWindowRequested");
  }
}

void install_new_window_redirect(shell::CoreWebView& core) {
  auto handler = shell::make_new_window_requested_handler(on_new_window_requested);
  std::int64_t token = 0;
  // Nothing ever removes the handler, so the token is not kept; a failed registration leaves the
  // program without the redirect for the rest of the run.
  (void)core.add_new_window_requested(std::move(handler), token);
}

shell::HResult on_new_window_requested(std::shared_ptr<shell::CoreWebView> sender,
                                       std::shared_ptr<shell::NewWindowRequestedEventArgs> args) {
  if (!args) return shell::s_ok;
  std::string uri;
  if (!shell::succeeded(args->get_uri(uri))) uri.clear();
  shell::print_line("NewWindowRequestedEventHandler-----------" + uri);
  if (!sender) shell::fatal_stop("a new-window request came without its web view");
  (void)args->put_handled(true);
  // Loaded by the program, the address would escape the engine's own rules for what a page may
  // open (a page cannot send the window to file: or data:, nor start a scheme's handler).
  if (!shell::is_web_address(uri)) {
    shell::print_error_line("new window refused: " + uri + " is not an http or https address");
    return shell::s_ok;
  }
  (void)sender->navigate(uri);
  return shell::s_ok;
}
