// The few operating-system calls the core makes, one implementation per system (os_posix.cpp,
// os_win32.cpp); everything above them is the same on every system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace shell::os {

// Readies the process before anything else runs: what a program started by someone else cannot
// count on (its standard streams, its signal dispositions).
void prepare_process();

// Fills `size` bytes at `data` from the system's cryptographic random source; false when it
// cannot be read.
bool fill_random(char* data, std::size_t size);

// The system's random source, named in the message when it cannot be read.
extern const char* const random_source_name;

// The size of a page of memory.
std::size_t page_size();

// Gives back the memory of whole constant pages, which are read again from the executable's file
// on the next touch; the data reads the same.
void drop_constant_pages(const char* first, std::size_t length);

// Returns memory the heap holds free to the system where the allocator keeps it otherwise.
void trim_heap();

// The running program's file.
std::filesystem::path executable_path(std::error_code& error);

}  // namespace shell::os
