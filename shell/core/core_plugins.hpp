// The shell's own plug-ins that every application has: "app" and "event". Internal.
#pragma once

#include <vector>

#include "shell/app.hpp"

namespace shell {

std::vector<PluginDefinition> core_plugins();

PluginDefinition build_event_plugin();

}  // namespace shell
