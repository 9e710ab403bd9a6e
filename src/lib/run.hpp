// Process entry and start-up.
#pragma once

#include "shell/config.hpp"

// The program's entry: hands app_main to the runtime and returns the exit code.
int process_entry(int argc, char** argv);

// Calls run; should it ever return, the exit code is 0.
int app_main();

// Assembles the application, builds the configuration and runs the event loop. Never returns.
[[noreturn]] void run();

// The body of the configuration thread.
shell::ConfigurationRecord build_configuration_record_trampoline();
