// Menu clicks become operations on the main window's web view.
#pragma once

#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/native_webview.hpp"

// The process-wide menu listener.
void menu_event_listener(const shell::ApplicationHandle& app, const shell::MenuEvent& event);
void handle_menu_event(const shell::ApplicationHandle& app, const std::string& id);

// Runs `command` ("back", "forward", "refresh", "add_NewWindowRequested") on the window's native
// web view, on the main thread.
void run_webview_command(shell::WindowHandle window, std::string command);
void apply_webview_command(std::string command, std::shared_ptr<shell::NativeWebView> webview);
