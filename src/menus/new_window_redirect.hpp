// From the first finished page load on, requests for a new window load in the main web view.
#pragma once

#include <string>

#include "shell/app.hpp"

void handle_page_load(const shell::WebviewHandle& webview, const shell::PageLoadReport& report);

// The main web view's new-window handler: loads a requested web address in `webview` and takes
// every request, so that no second window opens.
bool on_new_window_requested(const shell::WebviewHandle& webview, const std::string& uri);
