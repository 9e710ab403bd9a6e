#pragma once

#include <vector>

#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell::updater {

// Without the insecure-transport allowance every endpoint must use "https": the manifest decides
// which package a user is offered, so it must not travel where others can rewrite it.
Status check_secure_endpoints(const std::vector<Url>& endpoints, bool insecure_allowed);

}  // namespace shell::updater
