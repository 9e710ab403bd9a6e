// The GTK 3 + WebKitGTK back end, for the program's start-up to hand to the application builder.
#pragma once

#include <memory>

#include "shell/app.hpp"

namespace shell {

// A platform object on GTK 3 and WebKitGTK: event loop, windows, menus and web views, the
// desktop's default handler through GIO and HTTP through libsoup. The display is opened when an
// application is built with it. Main thread.
std::shared_ptr<AppPlatform> create_gtk_platform();

}  // namespace shell
