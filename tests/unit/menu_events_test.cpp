// Menu ids, web-view commands and the new-window redirect against a stand-in web view: the
// table behind the menu that no menu entry can reach ("forward", "refresh", near-miss ids).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../shell/core/app_state.hpp"
#include "configuration/configuration_record.hpp"
#include "menus/menu_events.hpp"
#include "menus/new_window_redirect.hpp"

namespace {

// Runs posted work at once: the test thread stands in for the UI thread.
class ImmediatePlatform final : public shell::AppPlatform {
 public:
  bool post_to_main(std::function<void()> work) override {
    work();
    return true;
  }
  void quit_loop(int) override {}
};

// Records every operation as a short text.
class RecordingCore final : public shell::CoreWebView {
 public:
  explicit RecordingCore(std::vector<std::string>& calls) : calls_(calls) {}
  shell::HResult go_back() override { return record("go_back"); }
  shell::HResult go_forward() override { return record("go_forward"); }
  shell::HResult reload() override { return record("reload"); }
  shell::HResult get_can_go_back(bool& can) override {
    can = false;
    return shell::s_ok;
  }
  shell::HResult get_can_go_forward(bool& can) override {
    can = false;
    return shell::s_ok;
  }
  shell::HResult navigate(std::string_view uri) override {
    return record("navigate " + std::string(uri));
  }
  shell::HResult add_new_window_requested(
      std::shared_ptr<shell::NewWindowRequestedEventHandler> handler, std::int64_t& token) override {
    handlers.push_back(std::move(handler));
    token = static_cast<std::int64_t>(handlers.size());
    return record("add_new_window_requested");
  }
  std::vector<std::shared_ptr<shell::NewWindowRequestedEventHandler>> handlers;
  bool failing = false;  // every operation reports a failure

 private:
  shell::HResult record(std::string call) {
    calls_.push_back(std::move(call));
    return failing ? shell::e_fail : shell::s_ok;
  }
  std::vector<std::string>& calls_;
};

class RecordingNative final : public shell::NativeWebView {
 public:
  explicit RecordingNative(std::shared_ptr<RecordingCore> core) : core_(std::move(core)) {}
  shell::HResult get_core_webview(std::shared_ptr<shell::CoreWebView>& core) override {
    core = core_;
    return shell::s_ok;
  }

 private:
  std::shared_ptr<RecordingCore> core_;
};

class RecordingWebview final : public shell::WebviewPlatform {
 public:
  explicit RecordingWebview(std::vector<std::string>& calls)
      : core(std::make_shared<RecordingCore>(calls)),
        calls_(calls),
        native_(std::make_shared<RecordingNative>(core)) {}
  void evaluate_script(const std::string&) override {}
  std::optional<shell::Url> current_url() override { return std::nullopt; }
  shell::Status navigate(const shell::Url& address) override {
    calls_.push_back("load " + address.href());
    return shell::Status::success();
  }
  std::shared_ptr<shell::NativeWebView> native() override { return native_; }

  std::shared_ptr<RecordingCore> core;

 private:
  std::vector<std::string>& calls_;
  std::shared_ptr<RecordingNative> native_;
};

class NewWindowArgs final : public shell::NewWindowRequestedEventArgs {
 public:
  explicit NewWindowArgs(std::string uri, bool readable = true)
      : uri_(std::move(uri)), readable_(readable) {}
  shell::HResult get_uri(std::string& uri) override {
    if (!readable_) return shell::e_fail;
    uri = uri_;
    return shell::s_ok;
  }
  shell::HResult put_handled(bool value) override {
    handled = value;
    return shell::s_ok;
  }
  bool handled = false;

 private:
  std::string uri_;
  bool readable_;
};

// An application with one window "main" whose web view records what it is asked to do.
class MenuEvents : public testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<shell::AppState>();
    app_->platform = &platform_;
    auto window = std::make_shared<shell::WindowState>();
    window->label = "main";
    window->webview = std::make_shared<shell::WebviewState>();
    window->webview->label = "main";
    window->webview->window_label = "main";
    window->webview->app = app_;
    window->webview->platform = &webview_;
    app_->windows.push_back(window);
  }

  shell::ApplicationHandle app() const { return shell::ApplicationHandle(app_); }
  shell::WebviewHandle main_webview() const {
    return shell::WebviewHandle(app_->windows.front()->webview);
  }

  // What `action` prints and asks of the web view.
  template <typename Action>
  std::pair<std::string, std::vector<std::string>> run(Action action) {
    calls_.clear();
    testing::internal::CaptureStdout();
    action();
    return {testing::internal::GetCapturedStdout(), calls_};
  }

  ImmediatePlatform platform_;
  std::vector<std::string> calls_;
  RecordingWebview webview_{calls_};
  std::shared_ptr<shell::AppState> app_;
};

using Calls = std::vector<std::string>;

TEST_F(MenuEvents, EveryIdIsPrintedAndOnlyTheTableIdsAct) {
  const std::string home = "load " + std::string(site_root_url);
  struct Case {
    std::string id;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {"back", {"go_back"}},
      {"forward", {"go_forward"}},
      {"refresh", {"reload"}},
      {"home", {home}},
      {"Back", {}},
      {"back ", {}},
      {" home", {}},
      {"HOME", {}},
      {"Refresh", {}},
      {"", {}},
      {"add_NewWindowRequested", {}},
  };
  for (const auto& [id, calls] : cases) {
    SCOPED_TRACE("id \"" + id + "\"");
    auto [printed, made] = run([&] { menu_event_listener(app(), shell::MenuEvent{id}); });
    EXPECT_EQ(printed, "on_menu_event--------" + id + "\n");
    EXPECT_EQ(made, calls);
  }
  EXPECT_TRUE(webview_.core->handlers.empty());
}

TEST_F(MenuEvents, FailedOperationsAreDropped) {
  webview_.core->failing = true;
  for (const std::string id : {"back", "forward", "refresh"}) {
    auto [printed, made] = run([&] { handle_menu_event(app(), id); });
    EXPECT_EQ(printed, "on_menu_event--------" + id + "\n");
    EXPECT_EQ(made.size(), 1U) << id;
  }
}

TEST_F(MenuEvents, WebViewCommandsAreMatchedWholeAndCaseSensitively) {
  const std::vector<std::pair<std::string, Calls>> cases = {
      {"back", {"go_back"}},
      {"forward", {"go_forward"}},
      {"refresh", {"reload"}},
      {"add_NewWindowRequested", {"add_new_window_requested"}},
      {"home", {}},
      {"Back", {}},
      {"back ", {}},
      {"add_newwindowrequested", {}},
      {"", {}},
  };
  for (const auto& [command, calls] : cases) {
    SCOPED_TRACE("command \"" + command + "\"");
    auto [printed, made] = run([&] { apply_webview_command(command, webview_.native()); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(made, calls);
  }
}

TEST_F(MenuEvents, TheRedirectIsInstalledByTheFirstFinishedLoadOnly) {
  shell::Url address = shell::Url::parse(site_root_url).value();
  const std::vector<std::pair<shell::PageLoadEvent, Calls>> reports = {
      {shell::PageLoadEvent::Started, {}},
      {shell::PageLoadEvent::Started, {}},
      {shell::PageLoadEvent::Finished, {"add_new_window_requested"}},
      {shell::PageLoadEvent::Started, {}},
      {shell::PageLoadEvent::Finished, {}},
  };
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i + 1));
    auto [printed, made] = run([&] {
      handle_page_load(main_webview(), shell::PageLoadReport{address, reports[i].first});
    });
    EXPECT_EQ(made, reports[i].second);
  }
  ASSERT_EQ(webview_.core->handlers.size(), 1U);

  // The installed handler: each request is printed and marked handled; only http and https
  // addresses are loaded in the sender.
  struct Request {
    std::shared_ptr<NewWindowArgs> args;
    std::string printed;
    Calls calls;
  };
  const std::vector<Request> requests = {
      {std::make_shared<NewWindowArgs>("https://vendor.zentrova.test/second.html?blank=1"),
       "NewWindowRequestedEventHandler-----------https://vendor.zentrova.test/second.html?blank=1\n",
       {"navigate https://vendor.zentrova.test/second.html?blank=1"}},
      {std::make_shared<NewWindowArgs>("about:blank"),
       "NewWindowRequestedEventHandler-----------about:blank\n", {}},
      {std::make_shared<NewWindowArgs>("file:///etc/passwd"),
       "NewWindowRequestedEventHandler-----------file:///etc/passwd\n", {}},
      {std::make_shared<NewWindowArgs>("https://x.test/", false),
       "NewWindowRequestedEventHandler-----------\n", {}},
      {nullptr, "", {}},
  };
  for (const auto& [args, printed, calls] : requests) {
    SCOPED_TRACE(printed);
    shell::HResult result = shell::e_fail;
    auto [out, made] = run([&] {
      result = webview_.core->handlers.front()->invoke(webview_.core, args);
    });
    EXPECT_EQ(result, shell::s_ok);
    EXPECT_EQ(out, printed);
    EXPECT_EQ(made, calls);
    if (args) {
      EXPECT_TRUE(args->handled);
    }
  }
}

}  // namespace
