// The answer of the update prompt ("dialog_back"), handled on a worker thread.
#pragma once

#include <string>

#include "shell/app.hpp"
#include "shell/runtime.hpp"

// Reads the arguments, runs dialog_back and answers the page's call; fails when the address was
// not opened.
shell::TaskStatus dialog_back_task(const shell::CommandRequest& request);

// Opens the download address on "ok" and, for a mandatory update, asks the program to exit.
// Returns the empty text, or the reason when the address was not opened.
shell::Result<std::string> dialog_back(const shell::ApplicationHandle& app,
                                       const std::string& button_ok,
                                       const std::string& download_url, bool enforced);
