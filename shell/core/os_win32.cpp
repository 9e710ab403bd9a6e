#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <malloc.h>

#include <climits>
#include <string>

#include "os.hpp"

namespace shell::os {

const char* const random_source_name = "the system's random number generator";

// A program without a console has no standard handles, and writing to its streams fails with
// EBADF, which the runtime's output takes as "dropped"; a broken pipe is an error return, not a
// signal. Nothing needs readying.
void prepare_process() {}

bool fill_random(char* data, std::size_t size) {
  // Larger requests than one call takes are never made (a key of a few dozen bytes).
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(data),
                                        static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::size_t page_size() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void drop_constant_pages(const char* first, std::size_t length) {
  // Unlocking pages that are not locked takes them out of the working set; the image's pages
  // are read again from the file on the next touch.
  (void)VirtualUnlock(const_cast<char*>(first), length);
}

void trim_heap() { (void)_heapmin(); }

std::filesystem::path executable_path(std::error_code& error) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      error.assign(static_cast<int>(GetLastError()), std::system_category());
      return {};
    }
    if (length < name.size()) {
      name.resize(length);
      error.clear();
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace shell::os
