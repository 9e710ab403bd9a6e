// Runs the program's update exchange once, with the program's own updater settings, running
// version and manifest address, and prints the result as one JSON line, so that a test can drive
// many cases against the stand-in site without starting the whole program for each.
#include <glib.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "../../../shell/core/app_state.hpp"
#include "configuration/configuration_record.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/json.hpp"
#include "shell/updater.hpp"

namespace {

shell::Json outcome(const shell::Result<std::optional<shell::AvailableUpdate>>& release) {
  if (!release) return shell::Json{{"result", "error"}, {"message", release.error().message}};
  if (!release.value()) return shell::Json{{"result", "none"}};
  const shell::AvailableUpdate& update = *release.value();
  return shell::Json{{"result", "update"},
                     {"current", update.current_version},
                     {"version", update.version},
                     {"download_url", update.download_url.href()},
                     {"notes", update.notes ? shell::Json(*update.notes) : shell::Json()},
                     {"raw", update.raw_json}};
}

shell::Json run() {
  shell::ConfigurationRecord record = build_configuration_record();
  auto config = shell::parse_updater_settings(record.plugins["updater"]);
  if (!config) return shell::Json{{"result", "setup"}, {"message", config.error().message}};
  const std::string address =
      std::string(site_root_url) + std::string(shell::update_operating_system_word) + ".json";
  auto endpoint = shell::Url::parse(address);
  if (!endpoint) return shell::Json{{"result", "setup"}, {"message", endpoint.error().message}};

  shell::UpdateCheckerBuilder builder(std::move(config.value()), record.package.version,
                                      shell::create_gtk_platform()->http_client());
  if (auto set = shell::set_update_endpoints(builder, {endpoint.value()}); !set) {
    return shell::Json{{"result", "setup"}, {"message", set.error().message}};
  }
  auto checker = shell::build_updater(std::move(builder));
  if (!checker) return shell::Json{{"result", "setup"}, {"message", checker.error().message}};
  // The exchange runs on the main loop; its outcome comes to a task.
  struct Pending {
    std::mutex mutex;
    std::optional<shell::Json> result;
  };
  auto pending = std::make_shared<Pending>();
  shell::check_for_update_release(checker.value(), [pending](auto release) {
    {
      std::lock_guard lock(pending->mutex);
      pending->result = outcome(release);
    }
    g_main_context_wakeup(nullptr);
    return shell::TaskStatus::done();
  });
  for (;;) {
    {
      std::lock_guard lock(pending->mutex);
      if (pending->result) return *pending->result;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
}

}  // namespace

int main() {
  std::cout << run().dump() << std::endl;
  return 0;
}
