// The compiled-in configuration of Zentrova.
#pragma once

#include <string_view>

#include "configuration/build_settings.hpp"
#include "shell/config.hpp"

// The label of the program's one window and of its web view.
inline constexpr std::string_view main_window_label = "main";

// Builds the whole record from constants. Called once, on the configuration thread.
shell::ConfigurationRecord build_configuration_record();
