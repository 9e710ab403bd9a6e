// Hands addresses to the desktop's default handler through GIO.
#include <gio/gio.h>

#include "shell/opener.hpp"

namespace shell {

Status open_with_default_handler(std::string_view url, std::optional<std::string> with) {
  std::string uri(url);
  GError* error = nullptr;
  gboolean launched = FALSE;
  if (with) {
    // A named application gets the address as its one argument, never through a shell.
    GAppInfo* info = g_app_info_create_from_commandline(with->c_str(), nullptr,
                                                        G_APP_INFO_CREATE_SUPPORTS_URIS, &error);
    if (info) {
      GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
      launched = g_app_info_launch_uris(info, &uris, nullptr, &error);
      g_object_unref(info);
    }
  } else {
    launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  }
  if (!launched) {
    std::string text = error ? error->message : "the default handler could not be started";
    if (error) g_error_free(error);
    return make_error("failed to open " + uri + ": " + text);
  }
  return Status::success();
}

}  // namespace shell
