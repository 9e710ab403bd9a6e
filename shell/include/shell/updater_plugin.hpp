// The updater plug-in "updater" and the application-side entry to the update checker.
#pragma once

#include "shell/app.hpp"
#include "shell/updater.hpp"

namespace shell {

// The plug-in named "updater" with default options. Its initialisation reads the "updater"
// section of the plug-in settings and fails when that section is malformed.
PluginDefinition build_updater_plugin();

// A builder carrying the plug-in's settings and the running version (the package version).
// Fails when the updater plug-in is not registered on the running application.
Result<UpdateCheckerBuilder> make_update_checker_builder(const ApplicationHandle& app);

}  // namespace shell
