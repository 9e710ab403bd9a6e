// Process runtime: start-up, diagnostic lines, fatal stops, sized threads and the task runtime.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang before 15 cannot build std::source_location with this standard library; its older
// built-ins give the same three facts.
struct SourceLocation {
  static constexpr SourceLocation
  current(const char* file = __builtin_FILE(), std::uint_least32_t line = __builtin_LINE(),
          std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    return SourceLocation{file, line, column};
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }

  const char* file_;
  std::uint_least32_t line_;
  std::uint_least32_t column_;
};
#endif

// Prepares the calling thread as the main thread; call it first thing in main. A fatal stop on
// the main thread before the event loop runs ends the process with exit code 101.
void start_runtime();

// Writes `text` and a line break to standard output and flushes it. With no standard output
// (no console attached) the line is dropped without error. Any thread.
void print_line(std::string_view text);
// The same on standard error.
void print_error_line(std::string_view text);

// Ends the process with `code` after the normal at-exit clean-up.
[[noreturn]] void exit_process(int code);

// How a task of the task runtime ended. A task that cannot go on returns task_failed(...), and the
// runtime reports the failure with where the task gave up.
struct TaskFailure {
  std::string message;
  SourceLocation where;
};

class [[nodiscard]] TaskStatus {
 public:
  TaskStatus() = default;
  TaskStatus(TaskFailure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

  static TaskStatus done() { return TaskStatus(); }
  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const TaskFailure& failure() const { return *failure_; }

 private:
  std::optional<TaskFailure> failure_;
};

// The status of a task that gives up with `message` where it is called.
inline TaskStatus task_failed(std::string message,
                              SourceLocation where = SourceLocation::current()) {
  return TaskFailure{std::move(message), where};
}

// Thrown by fatal_stop inside a task or on a sized thread; the runtime catches it at the task's
// edge. Never catch it elsewhere.
struct FatalStop {
  std::string message;
};

// Reports `message` and where it happened on standard error. On the main thread it ends the
// process (exit code 101); inside a task of the task runtime or on a sized thread it ends only
// that task or thread.
[[noreturn]] void fatal_stop(std::string_view message,
                             SourceLocation where = SourceLocation::current());

// True on the thread that called start_runtime (the thread that runs the event loop).
bool is_main_thread();

// Runs `body` on a new thread named `name` with a stack of `stack_size` bytes (given to the
// system as the stack reservation) and waits for it without a time limit. Fails with the system's
// error text when the thread cannot be created; a fatal stop inside `body` ends only the thread.
Status run_on_sized_thread(const std::string& name, std::size_t stack_size,
                           const std::function<void()>& body);

// Runs `task` on a worker thread of the shell's task runtime (a fixed pool, created on first use)
// and returns at once; nobody waits for the task. A task that fails is reported on standard error
// as "thread '<worker>' stopped at <file>:<line>:<column>: <message>", the place being the one its
// failure carries; a fatal stop inside the task ends only the task and is reported the same way.
// Any thread.
void spawn_detached_task(std::function<TaskStatus()> task);

// The number of worker threads of the task runtime (fixed, at least 2).
std::size_t task_worker_count();

// Blocks the calling thread.
void sleep_current_thread(std::chrono::milliseconds duration);

// Takes the pages wholly inside `constant_data` out of the process's memory: for data built into
// the program (read-only, never written) that has been read for its one use at start-up, such as
// a text handed to the engine or pixels handed to the display. Reading it again still works: the
// pages come back from the program file.
void release_constant_pages(std::string_view constant_data);

// Hands the heap pages that hold nothing back to the system, in every arena of the process.
void release_free_heap();

}  // namespace shell
