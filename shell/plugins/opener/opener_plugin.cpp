// The URL opener plug-in: "plugin:opener|open_url" opens an address with the system's default
// handler when the opener's scope allows it; with click interception on, its page script hands
// links to other origins that would open a new window to that command.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app_state.hpp"
#include "embedded/shell_page_opener_click.hpp"
#include "shell/opener.hpp"
#include "shell/permissions.hpp"
#include "shell/runtime.hpp"

namespace shell {

Result<Url> address_for_handler(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // C0 controls, DEL, and the C1 controls U+0080 to U+009F as UTF-8 writes them.
    bool c1 = byte == 0xC2 && i + 1 < text.size() &&
              static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      return make_error("Not allowed to open url: the address holds a control character");
    }
  }
  auto url = Url::parse(text);
  if (!url) return make_error("Not allowed to open url " + std::string(text));
  return url.value();
}

namespace {

struct Launch {
  std::string address;
  CommandRequest request;
};

// Starting the default handler takes a while (tens of milliseconds, far more on a busy machine),
// so a page's flood of calls must neither hold the window up nor fill the task runtime: the
// application's launches wait here and one task at a time works through them, answering each call.
struct Launches {
  std::mutex mutex;
  std::deque<Launch> waiting;
  bool working = false;  // a task is working through `waiting`
};

TaskStatus work_through_launches(const ApplicationHandle& app,
                                 const std::shared_ptr<Launches>& launches) {
  for (;;) {
    std::optional<Launch> next;
    {
      std::lock_guard lock(launches->mutex);
      if (launches->waiting.empty()) {
        launches->working = false;
        return TaskStatus::done();
      }
      next.emplace(std::move(launches->waiting.front()));
      launches->waiting.pop_front();
    }
    Status opened = open_with_default_handler(app, next->address);
    if (!opened) {
      reply_failure(next->request, opened.error().message);
    } else {
      reply_to_command(next->request);
    }
  }
}

void queue_launch(const ApplicationHandle& app, Launch launch) {
  auto launches = lookup_or_manage_state<Launches>(app);
  bool start = false;
  {
    std::lock_guard lock(launches->mutex);
    launches->waiting.push_back(std::move(launch));
    start = !std::exchange(launches->working, true);
  }
  if (start) {
    spawn_detached_task([app, launches]() { return work_through_launches(app, launches); });
  }
}

bool open_url(CommandRequest& request) {
  auto url = extract_command_argument<std::string>(request, "open_url", "url");
  if (!url) {
    reply_failure(request, url.error().message);
    return true;
  }
  std::optional<std::string> with;
  if (const Json* value = find_json_argument(request, "with"); value && value->is_string()) {
    with = value->get<std::string>();
  }
  auto address = address_for_handler(url.value());
  if (!address) {
    reply_failure(request, address.error().message);
    return true;
  }
  auto app = request.webview.app();
  const auto& scopes = app.config().permissions.plugin_scopes();
  auto scope = scopes.find("opener");
  // Judged by what would be opened.
  if (scope == scopes.end() || !url_allowed_by_scope(scope->second, address.value().href())) {
    reply_failure(request, "Not allowed to open url " + url.value());
    return true;
  }
  // Only the default handler is offered: naming another program from a page is refused.
  if (with) {
    reply_failure(request, "Not allowed to open url " + url.value() + " with " + *with);
    return true;
  }
  queue_launch(app, Launch{address.value().href(), std::move(request)});
  return true;
}

}  // namespace

Status open_with_default_handler(const ApplicationHandle& app, std::string_view url) {
  if (!app.state() || !app.state()->platform) {
    return make_error("failed to open " + std::string(url) + ": the application has ended");
  }
  return app.state()->platform->open_with_default_handler(url);
}

PluginDefinition build_opener_plugin(bool open_links_on_click) {
  PluginDefinition plugin;
  plugin.name = "opener";
  plugin.setup = [open_links_on_click](const ApplicationHandle& app, PluginContext&) -> Status {
    manage_state(app, std::make_shared<OpenerState>(OpenerState{open_links_on_click}));
    return Status::success();
  };
  plugin.on_command = [](std::string_view command, CommandRequest& request) {
    if (command == "open_url") return open_url(request);
    return false;
  };
  if (open_links_on_click) plugin.js_init_script = std::string(shell_page_opener_click());
  return plugin;
}

}  // namespace shell
