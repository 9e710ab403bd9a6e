// check_for_update_release against a real HTTP server on loopback: the scripted stand-in in
// support/scripted_http_server.py, over plain http (the settings allow insecure transport), and a
// server that takes the request and never answers. The exchange runs on the main loop, which the
// test thread runs while it waits.
#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../shell/core/app_state.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/json.hpp"
#include "shell/shell_info.hpp"
#include "shell/updater.hpp"

namespace {

using CheckOutcome = shell::Result<std::optional<shell::AvailableUpdate>>;

// What a check's outcome task hands over to the test thread.
struct PendingOutcome {
  std::mutex mutex;
  // Stays empty until the check's callback stores the outcome.
  std::optional<CheckOutcome> outcome;

  // Moves out, under the lock, whatever the callback stored, so the test thread never reads the
  // optional while the callback writes it.
  std::optional<CheckOutcome> take() {
    std::lock_guard lock(mutex);
    return std::move(outcome);
  }
};

// Starts a check and returns the slot its callback fills. The lambda holds its own shared_ptr, so
// the slot outlives this function whichever thread runs the callback.
std::shared_ptr<PendingOutcome> start_check(const shell::UpdateChecker& checker) {
  auto pending = std::make_shared<PendingOutcome>();
  shell::check_for_update_release(checker, [pending](CheckOutcome outcome) {
    {
      std::lock_guard lock(pending->mutex);
      pending->outcome.emplace(std::move(outcome));
    }
    // Wakes the default main context, so a g_main_context_iteration blocked in
    // run_main_loop_until_answered returns and finds the stored outcome.
    g_main_context_wakeup(nullptr);
    return shell::TaskStatus::done();
  });
  return pending;
}

// Runs the main loop until the outcome has reached its task.
CheckOutcome run_main_loop_until_answered(PendingOutcome& pending) {
  // Checks before each iteration, so an outcome that is already stored returns at once. The
  // blocking iteration relies on the wakeup in start_check when the outcome arrives from another
  // thread.
  for (;;) {
    if (auto outcome = pending.take()) return std::move(*outcome);
    g_main_context_iteration(nullptr, TRUE);
  }
}

// Builds a checker with the GTK platform's HTTP client and insecure transport allowed, because the
// scripted server serves plain http on loopback.
shell::Result<shell::UpdateChecker> insecure_checker(const std::string& address) {
  shell::UpdaterConfig config;
  config.pubkey = "key";
  config.dangerous_insecure_transport_protocol = true;
  shell::UpdateCheckerBuilder builder(config, *shell::parse_version("1.0.1"),
                                      shell::create_gtk_platform()->http_client());
  auto url = shell::Url::parse(address);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value; a
  // bad address still reaches build_updater.
  EXPECT_TRUE(url.ok()) << address;
  EXPECT_TRUE(shell::set_update_endpoints(builder, {*url}).ok());
  return shell::build_updater(std::move(builder));
}

// Manifest for a release newer than the 1.0.1 these checkers run; several scenarios serve it under
// other statuses, to show that the status decides the outcome.
const std::string newer =
    R"({"version":"1.0.2","url":"https://dl.example.com/z.msi","signature":"s"})";

// The responses, by path.
shell::Json scenario() {
  // Each reply is a status, a list of header name-value pairs and a body, written into
  // scenario.json for the scripted server.
  const auto reply = [](int status, std::string body) {
    return shell::Json{{"status", status},
                       {"headers", shell::Json::array({{"Content-Type", "application/json"}})},
                       {"body", std::move(body)}};
  };
  shell::Json s = shell::Json::object();
  s["/no-content/windows.json"] = reply(204, newer);
  s["/newer/windows.json"] = reply(200, newer);
  s["/created/windows.json"] = reply(201, newer);
  s["/equal/windows.json"] =
      reply(200, R"({"version":"1.0.1","url":"https://a.example/","signature":"s"})");
  s["/older/windows.json"] =
      reply(200, R"({"version":"1.0.0","url":"https://a.example/","signature":"s"})");
  s["/not-modified/windows.json"] = reply(304, "");
  s["/not-found/windows.json"] = reply(404, newer);
  s["/server-error/windows.json"] = reply(500, newer);
  s["/not-json/windows.json"] = reply(200, "<html>maintenance</html>");
  // Sends only the first 30 bytes while declared_length announces the full size, so the client
  // sees the body end early.
  s["/cut-off/windows.json"] = reply(200, newer.substr(0, 30));
  s["/cut-off/windows.json"]["declared_length"] = newer.size();
  // The same truncated reply with connection_close_header set to false; its expected error is
  // matched only by its prefix.
  s["/cut-off-kept-open/windows.json"] = s["/cut-off/windows.json"];
  s["/cut-off-kept-open/windows.json"]["connection_close_header"] = false;
  // A relative Location, so the client must resolve it against the request URL and send a second
  // GET, which the redirect case finds in the request log.
  s["/redirect/windows.json"] = {
      {"status", 302},
      {"headers", shell::Json::array({{"Location", "/redirect/target.json"}})},
      {"body", ""}};
  s["/redirect/target.json"] = reply(200, newer);
  return s;
}

class UpdateHttp : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the name of the
    // created directory.
    char pattern[] = "/tmp/zentrova-update-http-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    const std::string scenario_path = directory_ + "/scenario.json";
    log_path_ = directory_ + "/requests.jsonl";
    std::ofstream(scenario_path) << scenario().dump();

    // The child's stdout becomes the write end of this pipe, so the first line the scripted server
    // prints can be read here as its port.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server_pid_ = fork();
    ASSERT_GE(server_pid_, 0);
    // In the child: redirect stdout, drop both pipe ends it no longer needs, then replace the
    // process with the Python script.
    if (server_pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string script = ZENTROVA_SOURCE_DIR "/tests/unit/support/scripted_http_server.py";
      execlp("python3", "python3", script.c_str(), scenario_path.c_str(), log_path_.c_str(),
             static_cast<char*>(nullptr));
      // _exit rather than exit, so a failed exec neither runs atexit handlers nor flushes stdio
      // buffers copied from the parent.
      _exit(127);
    }
    // Closing the parent's write end lets fgets see end-of-file if the child dies before printing,
    // instead of blocking forever.
    close(out[1]);
    FILE* from_server = fdopen(out[0], "r");
    char line[32] = {};
    // Blocks until the server prints its first line; at most 31 characters are read.
    ASSERT_NE(fgets(line, sizeof line, from_server), nullptr) << "the stand-in did not start";
    fclose(from_server);
    // atoi yields 0 for text that is not a number, and the next assertion refuses that.
    port_ = std::atoi(line);
    ASSERT_GT(port_, 0);
  }

  static void TearDownTestSuite() {
    // server_pid_ stays -1 if setup failed before forking, and kill with -1 would signal every
    // process the test may signal.
    if (server_pid_ > 0) {
      kill(server_pid_, SIGTERM);
      waitpid(server_pid_, nullptr, 0);
    }
    std::filesystem::remove_all(directory_);
  }

  // Each call builds a new checker and runs the main loop on this thread until the outcome
  // arrives.
  static CheckOutcome check(const std::string& address) {
    auto checker = insecure_checker(address);
    EXPECT_TRUE(checker.ok()) << checker.error().message;
    return run_main_loop_until_answered(*start_check(*checker));
  }

  static std::string address(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Requests the stand-in logged whose path starts with `prefix`.
  static std::vector<shell::Json> requests_under(const std::string& prefix) {
    std::vector<shell::Json> found;
    std::ifstream log(log_path_);
    for (std::string line; std::getline(log, line);) {
      // Each log line is one JSON request record. The whole file is reread on every call, so
      // earlier cases' requests are still in it and are filtered out by prefix.
      shell::Json request = shell::Json::parse(line);
      if (request["path"].get<std::string>().starts_with(prefix)) {
        found.push_back(request);
      }
    }
    return found;
  }

  // Returns the value only when the header was sent exactly once. Otherwise it returns a marker
  // such as "<0 times>" or "<2 times>", which no expected value matches.
  static std::string header(const shell::Json& request, const std::string& name) {
    std::string value;
    int count = 0;
    for (const auto& pair : request["headers"]) {
      if (pair[0].get<std::string>() == name) {
        value = pair[1].get<std::string>();
        ++count;
      }
    }
    return count == 1 ? value : "<" + std::to_string(count) + " times>";
  }

  static inline std::string directory_;
  static inline std::string log_path_;
  static inline pid_t server_pid_ = -1;
  static inline int port_ = 0;
};

enum class Outcome { Update, NoUpdate, Error, ErrorStartingWith };

struct ExchangeCase {
  const char* prefix;  // the case's folder on the stand-in
  Outcome outcome;
  std::string expected;            // new version text, or error text (or its start)
  std::vector<std::string> paths;  // the requests the stand-in must have seen, in order
};

TEST_F(UpdateHttp, ResponsesByStatusAndBody) {
  const std::string not_valid = "Could not fetch a valid release JSON from the remote";
  // Only 200 and 201 bodies are read as a manifest. A 204 means no update even though a newer body
  // is served, and 304, 404 and 500 all fail with the same message.
  const std::vector<ExchangeCase> cases = {
      {"/no-content/", Outcome::NoUpdate, "", {"/no-content/windows.json"}},
      {"/newer/", Outcome::Update, "1.0.2", {"/newer/windows.json"}},
      {"/created/", Outcome::Update, "1.0.2", {"/created/windows.json"}},
      {"/equal/", Outcome::NoUpdate, "", {"/equal/windows.json"}},
      {"/older/", Outcome::NoUpdate, "", {"/older/windows.json"}},
      {"/not-modified/", Outcome::Error, not_valid, {"/not-modified/windows.json"}},
      {"/not-found/", Outcome::Error, not_valid, {"/not-found/windows.json"}},
      {"/server-error/", Outcome::Error, not_valid, {"/server-error/windows.json"}},
      {"/not-json/",
       Outcome::ErrorStartingWith,
       "error decoding response body: ",
       {"/not-json/windows.json"}},
      {"/cut-off/",
       Outcome::Error,
       "error reading response body: the connection closed after 30 of the " +
           std::to_string(newer.size()) + " bytes announced",
       {"/cut-off/windows.json"}},
      {"/cut-off-kept-open/",
       Outcome::ErrorStartingWith,
       "error reading response body: ",
       {"/cut-off-kept-open/windows.json"}},
      {"/redirect/", Outcome::Update, "1.0.2", {"/redirect/windows.json", "/redirect/target.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    // All cases share one server, so each uses its own path prefix and the log check below sees
    // only its own requests.
    auto result = check(address(std::string(c.prefix) + "windows.json"));
    switch (c.outcome) {
    case Outcome::Update:
      ASSERT_TRUE(result.ok()) << result.error().message;
      ASSERT_TRUE(result->has_value());
      EXPECT_EQ((*result)->version, c.expected);
      EXPECT_EQ((*result)->download_url.href(), "https://dl.example.com/z.msi");
      break;
    case Outcome::NoUpdate:
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_FALSE(result->has_value());
      break;
    case Outcome::Error:
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.expected);
      break;
    case Outcome::ErrorStartingWith:
      ASSERT_FALSE(result.ok());
      EXPECT_TRUE(result.error().message.starts_with(c.expected)) << result.error().message;
      // The prefix alone is not enough: some detail must follow it.
      EXPECT_GT(result.error().message.size(), c.expected.size());
      break;
    }
    // Every request, including the redirect's second one, must be a GET carrying one Accept of
    // application/json and the updater's own User-Agent.
    const auto requests = requests_under(c.prefix);
    ASSERT_EQ(requests.size(), c.paths.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i]["method"], "GET");
      EXPECT_EQ(requests[i]["path"], c.paths[i]);
      EXPECT_EQ(header(requests[i], "Accept"), "application/json");
      EXPECT_EQ(header(requests[i], "User-Agent"), shell::updater_user_agent);
    }
  }
}

TEST_F(UpdateHttp, NoResponseGivesTheRequestError) {
  // A port that was free a moment ago and has no listener now.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the system pick a free port, which getsockname reads back; once the
  // socket is closed, nothing listens there.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  close(probe);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + "/windows.json";

  auto result = check(url);
  ASSERT_FALSE(result.ok());
  // Only the start of the message is pinned, with the full URL in parentheses. The rest comes from
  // the HTTP stack, and only the word refused is required in it.
  const std::string prefix = "error sending request for url (" + url + "): ";
  EXPECT_TRUE(result.error().message.starts_with(prefix)) << result.error().message;
  EXPECT_NE(result.error().message.find("refused"), std::string::npos) << result.error().message;
}

// A loopback server that accepts one connection, reads the request and never answers.
class SilentServer {
 public:
  // On any failure the constructor records a test failure and leaves port_ at 0.
  SilentServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  // Closes both descriptors, so a check still waiting sees its connection end.
  ~SilentServer() { hang_up(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }

  // Runs the main loop until the whole request head has arrived.
  void wait_for_request() {
    // Watches the listener from the default main context. The loop stops once the request head has
    // arrived or the peer has closed.
    g_unix_fd_add(listener_, G_IO_IN, on_connection, this);
    while (!request_complete())
      g_main_context_iteration(nullptr, TRUE);
  }

  void hang_up() {
    if (connection_ >= 0) close(connection_);
    if (listener_ >= 0) close(listener_);
    connection_ = listener_ = -1;
  }

 private:
  // Accepts one connection, watches it for data and removes its own watch, so later connections
  // are never accepted.
  static gboolean on_connection(int fd, GIOCondition, gpointer data) {
    auto* server = static_cast<SilentServer*>(data);
    server->connection_ = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (server->connection_ >= 0) g_unix_fd_add(server->connection_, G_IO_IN, on_data, server);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_data(int fd, GIOCondition, gpointer data) {
    auto* server = static_cast<SilentServer*>(data);
    char buffer[4096];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    // A zero or failed read counts as the peer closing, which also ends wait_for_request.
    if (count <= 0) {
      server->closed_ = true;
      return G_SOURCE_REMOVE;
    }
    server->received_.append(buffer, static_cast<std::size_t>(count));
    // Stops watching after the empty line that ends the head, leaving the connection open and
    // unanswered.
    return server->request_complete() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  bool request_complete() const {
    // A request head ends at the first CRLF CRLF; a body after it is not awaited.
    return closed_ || received_.find("\r\n\r\n") != std::string::npos;
  }

  int listener_ = -1;
  int connection_ = -1;
  int port_ = 0;
  bool closed_ = false;
  std::string received_;
};

// Whether every worker of the task runtime takes a task: each of as many tasks as there are
// workers waits until all of them run at once. A worker held elsewhere leaves one waiting; the
// long limit only keeps a broken build from hanging the suite.
bool every_worker_is_free() {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t arrived = 0;
  };
  // Shared ownership keeps the meeting alive for tasks still waiting if this function returns on
  // timeout.
  auto meeting = std::make_shared<Meeting>();
  // Exactly one task per worker. If any worker is busy elsewhere, at most workers - 1 tasks can
  // run at once, so arrived never reaches workers.
  const std::size_t workers = shell::task_worker_count();
  for (std::size_t i = 0; i < workers; ++i) {
    shell::spawn_detached_task([meeting, workers] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->changed.notify_all();
      // Each task keeps its worker until all have arrived, which forces the tasks onto distinct
      // workers.
      meeting->changed.wait(lock, [&] { return meeting->arrived >= workers; });
      return shell::TaskStatus::done();
    });
  }
  std::unique_lock lock(meeting->mutex);
  // wait_for returns the predicate's value at timeout, so false means some task never started
  // within two minutes.
  return meeting->changed.wait_for(lock, std::chrono::minutes(2),
                                   [&] { return meeting->arrived >= workers; });
}

TEST(UpdateHttpWait, AManifestThatNeverAnswersHoldsNoWorkerThread) {
  SilentServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/windows.json";
  auto checker = insecure_checker(url);
  ASSERT_TRUE(checker.ok()) << checker.error().message;

  // Started from a task, as the program starts it.
  auto pending = std::make_shared<std::shared_ptr<PendingOutcome>>();
  std::mutex started_mutex;
  std::condition_variable started;
  // Captures checker, the mutex and the condition variable by reference; they live until this test
  // returns, which is after the wait below.
  shell::spawn_detached_task([&, pending] {
    // The lock is held while *pending is set, so the waiting predicate never reads it mid-write.
    std::lock_guard lock(started_mutex);
    *pending = start_check(*checker);
    started.notify_all();
    return shell::TaskStatus::done();
  });
  {
    std::unique_lock lock(started_mutex);
    started.wait(lock, [&] { return *pending != nullptr; });
  }
  // Once the request head has arrived, the check is waiting for an answer that never comes.
  server.wait_for_request();

  // If the pending request held a worker thread, one of the meeting tasks could not start and this
  // would fail.
  EXPECT_TRUE(every_worker_is_free());
  EXPECT_FALSE((*pending)->take().has_value()) << "answered without a response";

  // The server goes away: the check ends with the request error.
  server.hang_up();
  CheckOutcome outcome = run_main_loop_until_answered(**pending);
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().message.starts_with("error sending request for url (" + url + "): "))
      << outcome.error().message;
}

}  // namespace
