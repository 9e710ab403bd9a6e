#include "lib/dialog_back.hpp"

#include "shell/opener.hpp"
#include "shell/runtime.hpp"

namespace {

constexpr const char* command = "dialog_back";

}  // namespace

shell::TaskStatus dialog_back_task(const shell::CommandRequest& request) {
  auto app = shell::extract_command_argument<shell::ApplicationHandle>(request, command, "app");
  auto button_ok = shell::extract_command_argument<std::string>(request, command, "buttonOk");
  if (!button_ok) {
    shell::reply_failure(request, button_ok.error().message);
    return shell::TaskStatus::done();
  }
  auto download_url = shell::extract_command_argument<std::string>(request, command, "downloadUrl");
  if (!download_url) {
    shell::reply_failure(request, download_url.error().message);
    return shell::TaskStatus::done();
  }
  auto enforced = shell::extract_command_argument<bool>(request, command, "enforced");
  if (!enforced) {
    shell::reply_failure(request, enforced.error().message);
    return shell::TaskStatus::done();
  }

  auto answer = dialog_back(app.value(), button_ok.value(), download_url.value(), enforced.value());
  if (!answer) {
    // The page learns why nothing was opened, and the task ends on the failure.
    shell::reply_failure(request, answer.error().message);
    return shell::task_failed("dialog_back: " + answer.error().message);
  }
  shell::reply_to_command(request, answer.value());
  return shell::TaskStatus::done();
}

shell::Result<std::string> dialog_back(const shell::ApplicationHandle& app,
                                       const std::string& button_ok,
                                       const std::string& download_url, bool enforced) {
  shell::print_line("dialog_back " + button_ok);
  if (button_ok != "ok") return std::string();

  if (!shell::lookup_managed_state<shell::OpenerState>(app)) {
    shell::fatal_stop("the URL opener's state is not registered");
  }
  // Only a web address is handed to the system: the text comes from the page, and a file path
  // or another scheme would make the default handler run or open something local.
  auto address = shell::address_for_handler(download_url);
  if (!address) return address.error();
  if (!shell::is_web_address(address.value().href())) {
    return shell::make_error("Not allowed to open url " + download_url);
  }
  shell::Status opened = shell::open_with_default_handler(app, address.value().href());
  if (!opened) return opened.error();
  if (enforced) shell::request_app_exit(app, 0);
  return std::string();
}
