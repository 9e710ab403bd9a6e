// The permission definitions of the shell's plug-ins, as the permission authority takes them
// together with the grant. The program never reads them itself.
#pragma once

#include "shell/permissions.hpp"

// The twelve manifest entries, "core" to "updater", with their permissions, default sets and the
// URL opener's scope schema. Pure; any thread.
shell::ManifestTable build_permission_manifests();
