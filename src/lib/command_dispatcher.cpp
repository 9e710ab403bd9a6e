#include "lib/command_dispatcher.hpp"

#include "configuration/configuration_record.hpp"
#include "lib/dialog_back.hpp"
#include "lib/update_check.hpp"
#include "shell/permissions.hpp"
#include "shell/runtime.hpp"

namespace {

// Kept with the application: set by its first "jsReady" and never reset. Only the main thread
// touches it.
struct UpdateCheckStarted {
  bool value = false;
};

// "dialog_back" opens an address and can end the program, so only pages of the vendor site shown
// in the main window may send it; such pages are also the only ones that can show the prompt.
// The page is the document that sent the call, not whatever the web view shows by now.
bool is_local_main_page(const shell::CommandRequest& request) {
  if (request.webview.window_label() != main_window_label ||
      request.webview.label() != main_window_label) {
    return false;
  }
  if (!request.sender) return false;
  return shell::classify_page_origin(*request.sender, request.webview.app().config().start_address)
      .local;
}

}  // namespace

bool dispatch_command(shell::CommandRequest request) {
  if (request.name == "jsReady") {
    auto app =
        shell::extract_command_argument<shell::ApplicationHandle>(request, "jsReady", "handle");
    shell::print_line("------ jsReady");
    auto started = shell::lookup_or_manage_state<UpdateCheckStarted>(app.value());
    if (!started->value) {
      started->value = true;
      shell::spawn_detached_task([app = app.value()] { return run_update_check(app); });
    }
    shell::reply_to_command(request);
    return true;
  }
  if (request.name == "dialog_back") {
    if (!is_local_main_page(request)) {
      shell::reply_failure(request, "Command dialog_back not allowed from this page");
      return true;
    }
    shell::spawn_detached_task(
        [request = std::move(request)] { return dialog_back_task(request); });
    return true;
  }
  return false;
}
