#include "shell/page_scripts.hpp"

#include "app_state.hpp"
#include "embedded/shell_page_bridge.hpp"
#include "embedded/shell_page_global_api.hpp"
#include "embedded/shell_page_opener_api.hpp"
#include "embedded/shell_page_updater_api.hpp"

namespace shell {

std::string_view opener_page_api_script() { return shell_page_opener_api(); }
std::string_view updater_page_api_script() { return shell_page_updater_api(); }

std::vector<std::string> assemble_page_scripts(AppState& app) {
  std::vector<std::string> scripts;
  std::string bridge(shell_page_bridge());
  static constexpr std::string_view placeholder = "@BRIDGE_KEY@";
  bridge.replace(bridge.find(placeholder), placeholder.size(), app.bridge_key);
  scripts.push_back(std::move(bridge));
  if (app.config.with_global_api) {
    scripts.emplace_back(shell_page_global_api());
    for (auto script : app.config.plugin_page_scripts)
      scripts.emplace_back(script);
  }
  // A plug-in's script is needed only here, and can be the size of a library: it is wrapped in
  // place and moved into the list rather than copied.
  static constexpr std::string_view prefix = "(function () { ";
  static constexpr std::string_view suffix = " })();";
  for (const auto& plugin : plugins_snapshot(app)) {
    if (!plugin->js_init_script) continue;
    std::string script = std::move(*plugin->js_init_script);
    plugin->js_init_script.reset();
    script.reserve(prefix.size() + script.size() + suffix.size());
    script.insert(0, prefix);
    script.append(suffix);
    scripts.push_back(std::move(script));
  }
  return scripts;
}

}  // namespace shell
