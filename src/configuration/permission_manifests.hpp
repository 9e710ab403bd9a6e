// The permission definitions of the shell's plug-ins, as the permission authority takes them
// together with the grant. The program never reads them itself.
#pragma once

#include <string_view>

#include "shell/permissions.hpp"

// The addresses of the URL opener's default permission, in this order; the grant gives the opener's
// scope exactly these.
inline constexpr std::string_view opener_default_url_patterns[] = {"mailto:*", "tel:*", "http://*",
                                                                   "https://*"};

// The twelve manifest entries, "core" to "updater", with their permissions, default sets and the
// URL opener's scope schema. Pure; any thread.
shell::ManifestTable build_permission_manifests();
