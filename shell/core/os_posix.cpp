#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include "os.hpp"

namespace shell::os {
namespace {

// A standard descriptor left closed by whoever started the process would go to the next file or
// connection it opens (the X connection, say), and the diagnostic lines would be written into
// that. Each closed one is opened on /dev/null instead, so its lines are dropped without error.
void fill_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so this one is the lowest free one.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      (void)dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

const char* const random_source_name = "/dev/urandom";

void prepare_process() {
  // First of all: nothing before main keeps a descriptor open, but everything after may open one.
  fill_closed_standard_descriptors();
#ifdef M_ARENA_MAX
  // glibc gives each thread that allocates an arena of its own, and each keeps its pages: the
  // worker pool's, the engine's and the toolkit's threads allocate little and seldom, so they
  // share one beside the main thread's.
  (void)mallopt(M_ARENA_MAX, 2);
#endif
  // A closed pipe on standard output must show as a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
}

bool fill_random(char* data, std::size_t size) {
  std::ifstream random(random_source_name, std::ios::binary);
  random.read(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(random);
}

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void drop_constant_pages(const char* first, std::size_t length) {
  // Only ever dropped, never changed: a private file mapping's unwritten pages are read again
  // from the file on the next touch.
  (void)madvise(const_cast<char*>(first), length, MADV_DONTNEED);
}

void trim_heap() {
#ifdef __GLIBC__
  (void)malloc_trim(0);
#endif
}

std::filesystem::path executable_path(std::error_code& error) {
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace shell::os
