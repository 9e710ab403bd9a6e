// Identity of the web-view shell itself (not of the application that runs on it).
#pragma once

#include <string_view>

namespace shell {

inline constexpr std::string_view shell_name = "zentrova-shell";
inline constexpr std::string_view shell_version = "0.1.0";
// Product token of the shell's updater component in its HTTP requests ("name/version").
inline constexpr std::string_view updater_user_agent = "zentrova-shell-updater/0.1.0";

}  // namespace shell
