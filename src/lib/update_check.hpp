// The once-per-process update check, run as a detached task.
#pragma once

#include <optional>

#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "shell/updater.hpp"

// The task: asks for the manifest and returns; announce_update gets the answer as a task of its
// own, so no thread waits for the vendor's server. Fails when the check cannot start.
shell::TaskStatus run_update_check(shell::ApplicationHandle app);

// The rest of the check: no update, or the prompt event emitted; otherwise the failure.
shell::TaskStatus announce_update(const shell::ApplicationHandle& app,
                                  shell::Result<std::optional<shell::AvailableUpdate>> release);
