// The program's one window, looked up afresh at each use.
#pragma once

#include "shell/app.hpp"
#include "shell/runtime.hpp"

// The window "main" of `app`. There being none is a fatal stop, reported at the caller's place.
shell::WindowHandle
find_main_window(const shell::ApplicationHandle& app,
                 shell::SourceLocation where = shell::SourceLocation::current());
