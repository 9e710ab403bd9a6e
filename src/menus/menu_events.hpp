// Menu clicks become operations on the main window's web view.
#pragma once

#include <string>

#include "shell/app.hpp"

// The process-wide menu listener.
void menu_event_listener(const shell::ApplicationHandle& app, const shell::MenuEvent& event);
// "back", "forward" and "refresh" go through the web view's history or reload it; "home" loads
// the site root. Any other id does nothing after its line.
void handle_menu_event(const shell::ApplicationHandle& app, const std::string& id);
