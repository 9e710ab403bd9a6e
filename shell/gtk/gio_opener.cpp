// Hands addresses to the desktop's default handler through GIO.
#include <gio/gio.h>

#include "gtk_backend.hpp"

namespace shell::gtk {

Status launch_default_handler(std::string_view url) {
  std::string uri(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "the default handler could not be started";
    if (error) g_error_free(error);
    return make_error("failed to open " + uri + ": " + text);
  }
  return Status::success();
}

}  // namespace shell::gtk
