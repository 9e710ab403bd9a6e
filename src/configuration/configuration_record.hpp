// The compiled-in configuration of Zentrova.
#pragma once

#include "shell/config.hpp"

// The vendor site root: an https address whose path is "/".
inline constexpr const char* site_root_url = ZENTROVA_SITE_ROOT;

// Builds the whole record from constants. Called once, on the configuration thread.
shell::ConfigurationRecord build_configuration_record();
