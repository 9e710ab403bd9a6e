// The URL opener plug-in: opens addresses with the system's default handler, and (when asked)
// intercepts clicks on links to other origins that would open a new window.
#pragma once

#include <string_view>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace shell {

// Registered by the opener plug-in as managed state when it is initialised.
struct OpenerState {
  bool open_links_on_click = false;
};

PluginDefinition build_opener_plugin(bool open_links_on_click);

// Hands `url` to the system's default handler as one URI argument (never through a shell).
// Any thread.
Status open_with_default_handler(std::string_view url);

}  // namespace shell
