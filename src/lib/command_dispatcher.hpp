// The program's handler for page commands: "jsReady" and "dialog_back".
#pragma once

#include "shell/app.hpp"

// True when the command is the program's own (answered now or by a task), false otherwise.
bool dispatch_command(shell::CommandRequest request);
