// A platform object for tests of the core: no event loop and no display. Work for the main thread
// runs at once on the calling thread (the test thread stands in for the main thread), and the
// default handler only records the addresses it is given.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "../../shell/core/app_state.hpp"

namespace shell_test {

class TestPlatform final : public shell::AppPlatform {
 public:
  shell::Status start(shell::AppState&) override { return shell::Status::success(); }

  shell::Status create_window(shell::AppState&, const shell::WindowSettings& settings,
                              const shell::Url&) override {
    return shell::make_error("no windows in tests: " + settings.label);
  }

  int run_loop(shell::AppState&, std::function<void()> on_ready) override {
    on_ready();
    return exit_code;
  }

  bool post_to_main(std::function<void()> work) override {
    if (ended) return false;
    work();
    return true;
  }

  void quit_loop(int code) override { exit_code = code; }

  shell::Status open_with_default_handler(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return shell::Status::success();
  }

  std::shared_ptr<shell::HttpClient> http_client() override { return nullptr; }

  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  bool ended = false;  // the event loop has ended: nothing more is posted
  int exit_code = 0;

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace shell_test
