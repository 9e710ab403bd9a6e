#include "lib/run.hpp"

int main(int argc, char** argv) { return process_entry(argc, argv); }
