// The "jsPlugin" plug-in, which carries the update-prompt page script into every page.
#pragma once

#include "shell/app.hpp"

shell::PluginDefinition build_js_plugin();

shell::Status js_plugin_setup(const shell::ApplicationHandle& app, shell::PluginContext& context);
void js_plugin_webview_ready(const shell::WebviewHandle& webview);
void js_plugin_on_event(const shell::ApplicationHandle& app, const shell::AppLifecycleEvent& event);
