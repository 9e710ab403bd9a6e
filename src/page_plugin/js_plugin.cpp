/*
 * Defines the "jsPlugin" plug-in. Its builder registers setup, page-load, web-view-ready and event
 * hooks together with the update-prompt init script, and a failure to finish it is fatal. The
 * hooks only log, and each of their lines is prefixed with the tag.
 */
#include "page_plugin/js_plugin.hpp"

#include "embedded/update_prompt_script.hpp"
#include "shell/runtime.hpp"

namespace {

constexpr std::string_view log_tag = "[jsPlugin]";

void print_tagged(const std::string& text) { shell::print_line(std::string(log_tag) + text); }

}  // namespace

shell::PluginDefinition build_js_plugin() {
  shell::PluginBuilder builder = shell::new_plugin_builder("jsPlugin");
  // The page-load hook is an empty lambda, so page loads do nothing in this plug-in.
  builder.setup(js_plugin_setup)
      .on_page_load([](const shell::WebviewHandle&, const shell::PageLoadReport&) {})
      .on_webview_ready(js_plugin_webview_ready)
      .on_event(js_plugin_on_event);
  builder.js_init_script(std::string(update_prompt_script()));
  // The built-in text is not read again.
  shell::release_constant_pages(update_prompt_script());
  auto plugin = shell::finish_plugin(std::move(builder));
  if (!plugin) shell::fatal_stop("valid plugin");
  return std::move(plugin.value());
}

shell::Status js_plugin_setup(const shell::ApplicationHandle& app, shell::PluginContext& context) {
  (void)app;
  (void)context;
  print_tagged("-----------initialize the plugin()");
  return shell::Status::success();
}

void js_plugin_webview_ready(const shell::WebviewHandle& webview) {
  print_tagged("----created window " + webview.label());
}

void js_plugin_on_event(const shell::ApplicationHandle& app,
                        const shell::AppLifecycleEvent& event) {
  (void)app;
  // Only ready and window events are logged; other kinds pass without output.
  if (event.kind == shell::AppLifecycleEvent::Kind::Ready) {
    print_tagged("-----------app is ready");
  } else if (event.kind == shell::AppLifecycleEvent::Kind::Window) {
    print_tagged("----window " + event.label +
                 " received an event: " + event.window_event.debug_string());
  }
}
