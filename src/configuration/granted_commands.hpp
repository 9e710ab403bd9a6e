// The compiled-in permission tables: the plug-ins' manifests and the grant that says which plug-in
// commands the program's pages may call.
#pragma once

#include "shell/permissions.hpp"

// The manifest table with the grant: 89 plug-in commands, each open to local pages of the window
// "main" only, and the URL opener's four address kinds. Stops fatally (shell::fatal_stop) if the
// window pattern does not compile. Any thread; runs once at start-up on the configuration thread.
shell::PermissionTables build_app_permission_tables();
