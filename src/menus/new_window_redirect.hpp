// From the first finished page load on, requests for a new window load in the main web view.
#pragma once

#include <memory>

#include "shell/app.hpp"
#include "shell/native_webview.hpp"

void handle_page_load(const shell::WebviewHandle& webview, const shell::PageLoadReport& report);

// Registers on_new_window_requested on `core` (the "add_NewWindowRequested" web-view command).
void install_new_window_redirect(shell::CoreWebView& core);

shell::HResult on_new_window_requested(std::shared_ptr<shell::CoreWebView> sender,
                                       std::shared_ptr<shell::NewWindowRequestedEventArgs> args);
