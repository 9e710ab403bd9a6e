// The task runtime's report of a task that ends early, and the page's pending call that nothing
// answers: the real runtime and reply channels, on an application with the test platform object.
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "configuration/build_settings.hpp"
#include "shell/runtime.hpp"
#include "support/test_platform.hpp"

namespace {

int open_pipe(int fds[2]) {
#ifdef _WIN32
  return _pipe(fds, 4096, _O_BINARY);
#else
  return pipe(fds);
#endif
}

// Standard error goes into a pipe while this lives, so the test reads the runtime's lines as the
// workers write them.
class StandardErrorPipe {
 public:
  StandardErrorPipe() {
    EXPECT_EQ(open_pipe(fds_), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDERR_FILENO);
    close(fds_[1]);
  }
  ~StandardErrorPipe() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(fds_[0]);
  }
  StandardErrorPipe(const StandardErrorPipe&) = delete;
  StandardErrorPipe& operator=(const StandardErrorPipe&) = delete;

  std::string next_line() {
    std::string line;
    char c = 0;
    while (read(fds_[0], &c, 1) == 1 && c != '\n')
      line.push_back(c);
    // Windows' text streams end their lines with "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

std::string stopped_at_pattern(const std::string& place, const std::string& message) {
  return "thread 'task-worker-[0-9]+' stopped at " + place + ": " + message;
}

std::string place_of(const shell::SourceLocation& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
         std::to_string(where.column());
}

TEST(TaskRuntime, AFailureCarriesWhereTheTaskGaveUp) {
  auto [status, line] = std::pair{shell::task_failed("gave up"), __LINE__};
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().message, "gave up");
  EXPECT_EQ(status.failure().where.line(), static_cast<std::uint_least32_t>(line));
  EXPECT_STREQ(status.failure().where.file_name(), __FILE__);
  EXPECT_TRUE(shell::TaskStatus::done().ok());
}

TEST(TaskRuntime, ATaskThatEndsEarlyIsReportedWithWhereItGaveUp) {
  const shell::SourceLocation here = shell::SourceLocation::current();
  struct Case {
    const char* name;
    std::function<shell::TaskStatus()> task;
    std::string pattern;  // the one line on standard error
  };
  const std::string any_line_here = std::string(__FILE__) + ":[0-9]+:[0-9]+";
  const std::vector<Case> cases = {
      {"returns a failure",
       [here] {
         return shell::TaskFailure{"the manifest's \"notes\" is not a text", here};
       },
       stopped_at_pattern(place_of(here), "the manifest's \"notes\" is not a text")},
      {"stops fatally", []() -> shell::TaskStatus { shell::fatal_stop("dialog_back: not opened"); },
       stopped_at_pattern(any_line_here, "dialog_back: not opened")},
      {"throws", []() -> shell::TaskStatus { throw std::runtime_error("out of range"); },
       "task ended by an unexpected error: out of range"},
  };
  StandardErrorPipe errors;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::spawn_detached_task(c.task);
    const std::string line = errors.next_line();
    EXPECT_TRUE(std::regex_match(line, std::regex(c.pattern))) << line << "\n" << c.pattern;
  }

  // A task that finishes says nothing, and the workers go on after the failures.
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  shell::spawn_detached_task([&] {
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
    return shell::TaskStatus::done();
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished; });
  }
  shell::spawn_detached_task([here] { return shell::TaskFailure{"marker", here}; });
  const std::string line = errors.next_line();
  EXPECT_TRUE(std::regex_match(line, std::regex(stopped_at_pattern(place_of(here), "marker"))))
      << line;
}

// The answers a page receives for one call, in order.
class PageAnswers {
 public:
  void add(std::string answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
    changed_.notify_all();
  }
  // The long limit only keeps a call that is never answered from hanging the suite.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return answers_.size() >= count; });
    return answers_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> answers_;
};

const std::string dropped =
    R"({"ok":false,"error":"the program stopped handling this call without answering it"})";

TEST(ReplyChannel, ACallNothingAnswersIsRejectedOnce) {
  struct Case {
    const char* name;
    // Does something with the only copy of the channel; the channel is gone when it returns
    // (a task may still hold it).
    std::function<void(shell::ReplyChannel, PageAnswers&)> act;
    std::vector<std::string> answers;
  };
  const std::vector<Case> cases = {
      {"answered, then dropped",
       [](shell::ReplyChannel reply, PageAnswers&) { reply.resolve(7); },
       {R"({"ok":true,"value":7})"}},
      {"rejected, then dropped",
       [](shell::ReplyChannel reply, PageAnswers&) { reply.reject("Command x not found"); },
       {R"({"ok":false,"error":"Command x not found"})"}},
      {"dropped unanswered", [](shell::ReplyChannel, PageAnswers&) {}, {dropped}},
      {"one copy dropped while another waits",
       [](shell::ReplyChannel reply, PageAnswers& answers) {
         { shell::ReplyChannel copy = reply; }
         EXPECT_TRUE(answers.now().empty());
       },
       {dropped}},
      {"a task ends on a failure before answering",
       [](shell::ReplyChannel reply, PageAnswers&) {
         shell::spawn_detached_task([reply] {
           EXPECT_FALSE(reply.answered());
           return shell::task_failed("dialog_back: no address");
         });
       },
       {dropped}},
      {"a task stops fatally before answering",
       [](shell::ReplyChannel reply, PageAnswers&) {
         shell::spawn_detached_task([reply]() -> shell::TaskStatus {
           EXPECT_FALSE(reply.answered());
           shell::fatal_stop("stopped");
         });
       },
       {dropped}},
      {"a task answers, then fails",
       [](shell::ReplyChannel reply, PageAnswers&) {
         shell::spawn_detached_task([reply] {
           reply.reject("Not allowed to open url file:///etc/passwd");
           return shell::task_failed("dialog_back: Not allowed to open url file:///etc/passwd");
         });
       },
       {R"({"ok":false,"error":"Not allowed to open url file:///etc/passwd"})"}},
  };
  StandardErrorPipe errors;  // the failing tasks' reports are not this test's concern
  auto app = std::make_shared<shell::AppState>();
  app->platform = std::make_shared<shell_test::TestPlatform>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answers = std::make_shared<PageAnswers>();
    c.act(shell::make_reply_channel(*app, [answers](std::string answer) { answers->add(answer); }),
          *answers);
    EXPECT_EQ(answers->wait_for(c.answers.size()), c.answers);
  }
}

TEST(ReplyChannel, ACommandTheProgramClaimsAndDropsIsRejected) {
  auto app = std::make_shared<shell::AppState>();
  app->platform = std::make_shared<shell_test::TestPlatform>();
  app->bridge_key = "k";
  app->dispatcher = [](shell::CommandRequest) { return true; };
  auto webview = std::make_shared<shell::WebviewState>();
  webview->label = webview->window_label = "main";
  webview->app = app;
  PageAnswers answers;
  shell::receive_page_command(
      *app, shell::WebviewHandle(webview), R"({"key":"k","cmd":"jsReady","args":{}})",
      shell::Url::parse(site_root_url).value(),
      shell::make_reply_channel(*app, [&](std::string answer) { answers.add(std::move(answer)); }));
  EXPECT_EQ(answers.now(), std::vector<std::string>{dropped});
}

#ifdef _WIN32
// Windows gives the main thread and threads started without a size the executable's stack
// reserve, 2 MiB unless the link sets it; the program's threads get what Linux gives them.
TEST(TaskRuntime, TheMainThreadAndTheWorkersHaveEightMebibytesOfStack) {
  auto reserve = [] {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::size_t>(high - low);
  };
  const std::size_t needed = std::size_t{8} * 1024 * 1024;
  EXPECT_GE(reserve(), needed) << "main thread";
  auto worker = std::make_shared<std::promise<std::size_t>>();
  std::future<std::size_t> measured = worker->get_future();
  shell::spawn_detached_task([worker, reserve] {
    worker->set_value(reserve());
    return shell::TaskStatus::done();
  });
  EXPECT_GE(measured.get(), needed) << "task worker";
}
#endif

}  // namespace
