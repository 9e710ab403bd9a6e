/*
 * Registers the updater plug-in and gives later code a builder for update checks. The plug-in's
 * setup parses its settings and stores them on the application as managed state.
 * make_update_checker_builder looks that state up, so it fails until setup has succeeded.
 */
#include "shell/updater_plugin.hpp"

#include <memory>

#include "app_state.hpp"

namespace shell {

namespace {

// What the updater plug-in keeps for the application once it is initialised.
struct UpdaterState {
  UpdaterConfig config;
};

}  // namespace

PluginDefinition build_updater_plugin() {
  PluginDefinition plugin;
  plugin.name = "updater";
  plugin.setup = [](const ApplicationHandle& app, PluginContext& context) -> Status {
    auto config = parse_updater_settings(context.config);
    // With invalid settings, setup fails and nothing is stored, so later builder requests report
    // the plug-in as unregistered.
    if (!config) return make_error("invalid updater settings: " + config.error().message);
    manage_state(app, std::make_shared<UpdaterState>(UpdaterState{std::move(config.value())}));
    return Status::success();
  };
  return plugin;
}

Result<UpdateCheckerBuilder> make_update_checker_builder(const ApplicationHandle& app) {
  auto state = lookup_managed_state<UpdaterState>(app);
  if (!state) return make_error("the updater plug-in is not registered on this application");
  // The builder receives the stored settings, the package version to compare against, and the
  // platform's HTTP client, or null when the application has no platform.
  return UpdateCheckerBuilder(state->config, app.config().package.version,
                              app.state()->platform ? app.state()->platform->http_client()
                                                    : nullptr);
}

}  // namespace shell
