/*
 * Builds the application from a builder that carries the opener and page-script plug-ins and the
 * program's hooks, then makes the generated configuration on a thread with its own stack, and
 * finally runs the event loop. The configuration must exist before build_application takes it. The
 * menu listener is added after building but before the loop starts.
 */
#include "lib/run.hpp"

#include "configuration/configuration_record.hpp"
#include "lib/app_hooks.hpp"
#include "lib/command_dispatcher.hpp"
#include "menus/menu_events.hpp"
#include "page_plugin/js_plugin.hpp"
#include "shell/app.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/opener.hpp"
#include "shell/runtime.hpp"

namespace {

constexpr const char* configuration_thread_name = "creating generated configuration";
// 8 × 1024 × 1024 = 8,388,608 bytes, the 8 MiB named in the fatal message below.
constexpr std::size_t configuration_stack_size = std::size_t{8} * 1024 * 1024;

}  // namespace

void run() {
  shell::AppBuilder builder = shell::create_app_builder();
  shell::add_builder_plugin(builder, shell::build_opener_plugin(true));
  shell::add_builder_plugin(builder, build_js_plugin());
  builder.setup_hook = setup_app;
  builder.menu_hook = menu_hook;
  builder.page_load_hook = on_page_load;
  builder.command_dispatcher = dispatch_command;
  builder.platform = shell::create_gtk_platform();

  std::optional<shell::ConfigurationRecord> record;
  shell::Status joined =
      shell::run_on_sized_thread(configuration_thread_name, configuration_stack_size,
                                 [&record] { record = build_configuration_record(); });
  if (!joined) {
    shell::fatal_stop("unable to create thread with 8MiB stack: " + joined.error().message);
  }
  if (!record) {
    shell::print_error_line("failed to create the generated configuration");
    // Exit status 101 when the thread ran but left no record behind.
    shell::exit_process(101);
  }

  auto app = shell::build_application(std::move(builder), std::move(*record));
  if (!app) shell::fatal_stop("error while building the application: " + app.error().message);

  shell::add_menu_event_listener(app.value(), menu_event_listener);
  shell::run_event_loop(app.value(), handle_run_event);
}
