// Start-up.
#pragma once

// Assembles the application, builds the configuration and runs the event loop. Never returns.
[[noreturn]] void run();
