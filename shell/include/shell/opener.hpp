// The URL opener plug-in: opens addresses with the system's default handler, and (when asked)
// intercepts clicks on links to other origins that would open a new window.
#pragma once

#include <string_view>

#include "shell/app.hpp"
#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell {

// Registered by the opener plug-in as managed state when it is initialised.
struct OpenerState {
  bool open_links_on_click = false;
};

PluginDefinition build_opener_plugin(bool open_links_on_click);

// The address to hand the default handler for a page's `text`: as the URL parser writes it back.
// Fails for text that holds a control character (the parser would drop some of them, and a NUL
// would cut the text short on its way to the handler) and for text that is no URL.
Result<Url> address_for_handler(std::string_view text);

// Hands `url` to the system's default handler as one URI argument (never through a shell), through
// the application's platform object. Any thread.
Status open_with_default_handler(const ApplicationHandle& app, std::string_view url);

}  // namespace shell
