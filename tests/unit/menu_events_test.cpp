// Menu ids and the new-window redirect against a stand-in web view: the table behind the menu
// that no menu entry can reach ("forward", "refresh", near-miss ids), and the redirect's one
// installation per application.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../shell/core/app_state.hpp"
#include "configuration/configuration_record.hpp"
#include "menus/menu_events.hpp"
#include "menus/new_window_redirect.hpp"
#include "support/test_platform.hpp"

namespace {

// Records every operation as a short text.
class RecordingWebview final : public shell::WebviewPlatform {
 public:
  // Keeps a reference to a vector owned by Application, so that vector must be constructed before
  // this object and must outlive it.
  explicit RecordingWebview(std::vector<std::string>& calls) : calls_(calls) {}
  void evaluate_script(const std::string&) override {}
  std::optional<shell::Url> current_url() override { return std::nullopt; }
  // The load is recorded before the failure check, so a refused load still shows up in the calls;
  // FailedOrImpossibleOperationsAreDropped relies on this for the failing "home" case.
  shell::Status navigate(const shell::Url& address) override {
    calls_.push_back("load " + address.href());
    if (failing) return shell::make_error("the load was refused");
    return shell::Status::success();
  }
  void go_back() override { calls_.push_back("go_back"); }
  void go_forward() override { calls_.push_back("go_forward"); }
  void reload() override { calls_.push_back("reload"); }

  // Public so a test can switch it on after construction; it affects only navigate, not the back,
  // forward or reload calls.
  bool failing = false;  // every load reports a failure

 private:
  std::vector<std::string>& calls_;
};

// An application with one window "main" whose web view records what it is asked to do.
class Application {
 public:
  // Builds one window and one web view, both labelled "main". The web view points back at the
  // shared state and, through a raw pointer, at this object's `webview` member, so that pointer is
  // valid only while this Application lives.
  Application() : state_(std::make_shared<shell::AppState>()) {
    state_->platform = std::make_shared<shell_test::TestPlatform>();
    auto window = std::make_shared<shell::WindowState>();
    window->label = "main";
    window->webview = std::make_shared<shell::WebviewState>();
    window->webview->label = "main";
    window->webview->window_label = "main";
    window->webview->app = state_;
    window->webview->platform = &webview;
    state_->windows.push_back(window);
  }

  // Each handle shares `state_`, so anything a handler installs is visible through
  // new_window_handler() afterwards.
  shell::ApplicationHandle handle() const { return shell::ApplicationHandle(state_); }
  shell::WebviewHandle main_webview() const {
    return shell::WebviewHandle(state_->windows.front()->webview);
  }
  // Tests convert the handler to bool to check whether the redirect is installed.
  const shell::NewWindowHandler& new_window_handler() const {
    return state_->windows.front()->webview->new_window_handler;
  }
  // The web view is closed: the window stays registered, its engine object is gone.
  void close_webview() { state_->windows.front()->webview->platform = nullptr; }

  // Declared before `webview` so the vector already exists when `webview{calls}` binds its
  // reference; swapping the two members would bind to an unconstructed vector.
  std::vector<std::string> calls;
  RecordingWebview webview{calls};

 private:
  std::shared_ptr<shell::AppState> state_;
};

// Captured standard output, standard error and a copy of the recorded web view calls for one
// action.
struct Outcome {
  std::string printed;
  std::string reported;  // standard error
  std::vector<std::string> calls;
};

// What `action` prints and asks of the application's web view.
template <typename Action> Outcome run(Application& app, Action action) {
  app.calls.clear();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  action();
  std::string reported = testing::internal::GetCapturedStderr();
  return {testing::internal::GetCapturedStdout(), reported, app.calls};
}

using Calls = std::vector<std::string>;

// Every id, matched or not, is echoed to standard output with the same prefix. Only the exact
// lowercase ids act; changes in case, leading or trailing spaces, the empty id and a handler-like
// name do nothing.
TEST(MenuEvents, EveryIdIsPrintedAndOnlyTheTableIdsAct) {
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
  Application app;
  // One Application serves every case; run() clears the calls between cases.
  for (const auto& [id, calls] : cases) {
    SCOPED_TRACE("id \"" + id + "\"");
    // `&id = id` rebinds the structured binding through an init-capture so the lambda can refer to
    // it.
    Outcome outcome =
        run(app, [&, &id = id] { menu_event_listener(app.handle(), shell::MenuEvent{id}); });
    EXPECT_EQ(outcome.printed, "on_menu_event--------" + id + "\n");
    EXPECT_EQ(outcome.reported, "");
    EXPECT_EQ(outcome.calls, calls);
  }
  // Menu events never install the new-window redirect; only a finished page load does.
  EXPECT_FALSE(app.new_window_handler());
}

// On a failing web view the operation is still attempted and recorded, but the failure is not
// reported. On a closed web view nothing is recorded. These cases call handle_menu_event with the
// bare id rather than going through the listener.
TEST(MenuEvents, FailedOrImpossibleOperationsAreDropped) {
  Application failing;
  failing.webview.failing = true;
  Application closed;
  closed.close_webview();
  const std::string home = "load " + std::string(site_root_url);
  struct Case {
    Application* app;
    std::string id;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {&failing, "home", {home}}, {&failing, "back", {"go_back"}}, {&closed, "back", {}},
      {&closed, "forward", {}},   {&closed, "refresh", {}},        {&closed, "home", {}},
  };
  for (const auto& [app, id, calls] : cases) {
    SCOPED_TRACE((app == &closed ? "closed web view, id " : "failing web view, id ") + id);
    // The Application pointer is captured by value, because `app` is a structured binding.
    Outcome outcome = run(*app, [app = app, &id = id] { handle_menu_event(app->handle(), id); });
    EXPECT_EQ(outcome.printed, "on_menu_event--------" + id + "\n");
    EXPECT_EQ(outcome.reported, "");
    EXPECT_EQ(outcome.calls, calls);
  }
}

// Reports are replayed in order: the two Started reports leave no handler, the first Finished
// installs it, and later reports keep it. No report triggers a web view call.
TEST(MenuEvents, TheRedirectIsInstalledByTheFirstFinishedLoadOnly) {
  Application app;
  shell::Url address = shell::Url::parse(site_root_url).value();
  const std::vector<std::pair<shell::PageLoadEvent, bool>> reports = {
      {shell::PageLoadEvent::Started, false}, {shell::PageLoadEvent::Started, false},
      {shell::PageLoadEvent::Finished, true}, {shell::PageLoadEvent::Started, true},
      {shell::PageLoadEvent::Finished, true},
  };
  // The index pairs each report with the handler state expected after it.
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i + 1));
    Outcome outcome = run(app, [&] {
      handle_page_load(app.main_webview(), shell::PageLoadReport{address, reports[i].first});
    });
    EXPECT_EQ(outcome.calls, Calls{});
    EXPECT_EQ(static_cast<bool>(app.new_window_handler()), reports[i].second);
  }
  // Installed once per application: a finished load after the handler was taken away puts none.
  app.main_webview().set_new_window_handler(nullptr);
  (void)run(app, [&] {
    handle_page_load(app.main_webview(),
                     shell::PageLoadReport{address, shell::PageLoadEvent::Finished});
  });
  EXPECT_FALSE(app.new_window_handler());
}

// The once-only installation is tracked per application: a second Application still installs its
// own handler after the first one has.
TEST(MenuEvents, EachApplicationInstallsItsOwnRedirect) {
  shell::Url address = shell::Url::parse(site_root_url).value();
  const shell::PageLoadReport finished{address, shell::PageLoadEvent::Finished};
  Application first;
  handle_page_load(first.main_webview(), finished);
  ASSERT_TRUE(first.new_window_handler());
  Application second;
  EXPECT_FALSE(second.new_window_handler());
  handle_page_load(second.main_webview(), finished);
  EXPECT_TRUE(second.new_window_handler());
}

// Every request returns true. http and https addresses are loaded into the existing web view in
// normalized form, with the scheme and host lowercased as the third case shows. Every other
// address is refused with a message on standard error and nothing is loaded.
TEST(MenuEvents, TheRedirectLoadsWebAddressesAndTakesEveryRequest) {
  struct Case {
    std::string uri;
    Calls calls;
    std::string reported;
  };
  // The suffix shared by every refusal message; the requested address comes before it unchanged,
  // even when it is empty.
  const std::string refused = " is not an http or https address\n";
  const std::vector<Case> cases = {
      {"https://vendor.zentrova.test/second.html?blank=1",
       {"load https://vendor.zentrova.test/second.html?blank=1"},
       ""},
      {"http://other.zentrova.test:8080/a#b", {"load http://other.zentrova.test:8080/a#b"}, ""},
      {"HTTPS://Vendor.Zentrova.Test/x", {"load https://vendor.zentrova.test/x"}, ""},
      {"about:blank", {}, "new window refused: about:blank" + refused},
      {"file:///etc/passwd", {}, "new window refused: file:///etc/passwd" + refused},
      {"javascript:alert(1)", {}, "new window refused: javascript:alert(1)" + refused},
      {"data:text/html,<p>x", {}, "new window refused: data:text/html,<p>x" + refused},
      {"mailto:someone@example.com",
       {},
       "new window refused: mailto:someone@example.com" + refused},
      {"https://", {}, "new window refused: https://" + refused},
      {"", {}, "new window refused: " + refused},
  };
  Application app;
  for (const auto& [uri, calls, reported] : cases) {
    SCOPED_TRACE("request for \"" + uri + "\"");
    bool taken = false;
    Outcome outcome =
        run(app, [&, &uri = uri] { taken = on_new_window_requested(app.main_webview(), uri); });
    // The request is reported as taken even when the address is refused.
    EXPECT_TRUE(taken);
    EXPECT_EQ(outcome.printed, "NewWindowRequestedEventHandler-----------" + uri + "\n");
    EXPECT_EQ(outcome.reported, reported);
    EXPECT_EQ(outcome.calls, calls);
  }
}

}  // namespace
