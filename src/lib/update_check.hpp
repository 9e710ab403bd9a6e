// The once-per-process update check, run as a detached task.
#pragma once

#include "shell/app.hpp"

// The task: runs the check and treats its error as fatal to the task.
void run_update_check(shell::ApplicationHandle app);

// The check proper: no update, or the prompt event emitted; otherwise the updater's error.
shell::Status check_for_update(const shell::ApplicationHandle& app);
