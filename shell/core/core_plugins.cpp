/*
 * Builds the shell's built-in plug-ins, "app" first and then "event": the "app" plug-in answers
 * the commands name, version and shell_version from the application's configuration.
 */
#include "core_plugins.hpp"

#include "shell/shell_info.hpp"

namespace shell {

namespace {

// The "app" plug-in answers the application's identity.
PluginDefinition build_app_plugin() {
  PluginDefinition plugin;
  plugin.name = "app";
  plugin.on_command = [](std::string_view command, CommandRequest& request) {
    auto app = request.webview.app();
    // With the application state gone the handler returns false, so the plug-in router answers
    // "not found".
    if (!app.state()) return false;
    const ConfigurationRecord& config = app.config();
    if (command == "name") {
      reply_to_command(request, config.package.name);
    } else if (command == "version") {
      reply_to_command(request, config.package.version.to_string());
    } else if (command == "shell_version") {
      reply_to_command(request, std::string(shell_version));
    } else {
      // Any other name leaves the request unanswered here, and the router's "not found" failure
      // reaches the page.
      return false;
    }
    return true;
  };
  return plugin;
}

}  // namespace

std::vector<PluginDefinition> core_plugins() {
  std::vector<PluginDefinition> plugins;
  plugins.push_back(build_app_plugin());
  plugins.push_back(build_event_plugin());
  return plugins;
}

}  // namespace shell
