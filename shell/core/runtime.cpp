#include "shell/runtime.hpp"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "os.hpp"

namespace shell {
namespace {

enum class ThreadKind { Other, Main, Task, Sized };
thread_local ThreadKind current_kind = ThreadKind::Other;
thread_local std::string current_name;

std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns false when the stream could not be written for a reason other than its absence.
bool write_line(std::FILE* stream, std::string_view text) {
  std::lock_guard lock(output_mutex());
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::fputc('\n', stream) == EOF || std::fflush(stream) != 0) {
    int error = errno;
    std::clearerr(stream);
    // No console attached: the line is dropped, as a GUI program's output is.
    return error == EBADF;
  }
  return true;
}

// "thread 'main' stopped at src/lib/run.cpp:51:21: <message>", for the calling thread.
std::string stopped_at_line(std::string_view message, const SourceLocation& where) {
  return "thread '" + (current_name.empty() ? std::string("<unnamed>") : current_name) +
         "' stopped at " + where.file_name() + ":" + std::to_string(where.line()) + ":" +
         std::to_string(where.column()) + ": " + std::string(message);
}

// Runs the body of a task or sized thread, the edge where fatal stops end; false when the body
// did not finish.
bool run_to_edge(const std::function<void()>& body, std::string_view what) {
  try {
    body();
    return true;
  } catch (const FatalStop&) {
    // Reported by fatal_stop.
  } catch (const std::exception& error) {
    print_error_line(std::string(what) + " ended by an unexpected error: " + error.what());
  }
  return false;
}

class TaskPool {
 public:
  static TaskPool& instance() {
    // Never destroyed: workers may still be blocked in wait() while the process exits.
    static TaskPool* pool = new TaskPool();
    return *pool;
  }

  std::size_t size() const { return size_; }

  void push(std::function<TaskStatus()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  TaskPool() {
    unsigned count = std::thread::hardware_concurrency();
    count = count < 2 ? 2 : (count > 4 ? 4 : count);
    size_ = count;
    for (unsigned i = 0; i < count; ++i) {
      std::thread([this, i] { work(i); }).detach();
    }
  }

  void work(unsigned index) {
    current_kind = ThreadKind::Task;
    current_name = "task-worker-" + std::to_string(index);
    pthread_setname_np(pthread_self(), current_name.c_str());
    for (;;) {
      std::function<TaskStatus()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      TaskStatus status;
      (void)run_to_edge([&] { status = task(); }, "task");
      // Whatever the task held (a page's pending call, say) goes before the next task starts.
      task = nullptr;
      if (!status) {
        print_error_line(stopped_at_line(status.failure().message, status.failure().where));
      }
    }
  }

  std::size_t size_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<TaskStatus()>> queue_;
};

}  // namespace

void start_runtime() {
  os::prepare_process();
  current_kind = ThreadKind::Main;
  current_name = "main";
}

bool is_main_thread() { return current_kind == ThreadKind::Main; }

void print_line(std::string_view text) {
  if (!write_line(stdout, text)) {
    fatal_stop(std::string("failed printing to stdout: ") + std::strerror(errno));
  }
}

void print_error_line(std::string_view text) { (void)write_line(stderr, text); }

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void fatal_stop(std::string_view message, SourceLocation where) {
  print_error_line(stopped_at_line(message, where));
  if (current_kind == ThreadKind::Task || current_kind == ThreadKind::Sized) {
    throw FatalStop{std::string(message)};
  }
  std::fflush(stdout);
  // Straight out: the event loop and the web engine are in no state to run at-exit handlers.
  std::_Exit(101);
}

namespace {

struct SizedThread {
  std::string name;
  const std::function<void()>* body;
};

void* sized_thread_main(void* arg) {
  auto* thread = static_cast<SizedThread*>(arg);
  current_kind = ThreadKind::Sized;
  current_name = thread->name;
  // The kernel keeps 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), thread->name.substr(0, 15).c_str());
  (void)run_to_edge(*thread->body, "thread");
  return nullptr;
}

}  // namespace

Status run_on_sized_thread(const std::string& name, std::size_t stack_size,
                           const std::function<void()>& body) {
  SizedThread thread{name, &body};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t id{};
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) error = pthread_create(&id, &attributes, sized_thread_main, &thread);
  pthread_attr_destroy(&attributes);
  if (error != 0) return make_error(std::strerror(error));
  pthread_join(id, nullptr);
  return Status::success();
}

void spawn_detached_task(std::function<TaskStatus()> task) {
  TaskPool::instance().push(std::move(task));
}

std::size_t task_worker_count() { return TaskPool::instance().size(); }

void sleep_current_thread(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void release_constant_pages(std::string_view constant_data) {
  static const auto page = static_cast<std::uintptr_t>(os::page_size());
  // The pages wholly inside the data, found by offsets from its own address.
  const auto begin = reinterpret_cast<std::uintptr_t>(constant_data.data());
  const std::uintptr_t lead = (page - begin % page) % page;
  if (constant_data.size() <= lead) return;
  const std::uintptr_t length = (constant_data.size() - lead) & ~(page - 1);
  if (length == 0) return;
  os::drop_constant_pages(constant_data.data() + lead, length);
}

void release_free_heap() { os::trim_heap(); }

}  // namespace shell
