/*
 * Starts the runtime, then hands control to run, which never returns.
 */
#include "lib/run.hpp"
#include "shell/runtime.hpp"

int main() {
  shell::start_runtime();
  run();
}
