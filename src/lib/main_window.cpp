/*
 * Looks up the window labelled "main" on each call and stops the program, reporting the caller's
 * source location, when it is gone.
 */
#include "lib/main_window.hpp"

#include "configuration/configuration_record.hpp"

shell::WindowHandle find_main_window(const shell::ApplicationHandle& app,
                                     shell::SourceLocation where) {
  std::optional<shell::WindowHandle> window = shell::find_window_by_label(app, main_window_label);
  if (!window) {
    shell::fatal_stop("called `Option::unwrap()` on a `None` value: no window \"main\"", where);
  }
  return std::move(*window);
}
