// The platform object of the GTK back end: its event loop, and what the core asks of it.
#include <atomic>

#include "gtk_backend.hpp"
#include "http_client_soup.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/runtime.hpp"

namespace shell {

namespace {

// The GTK implementation of AppPlatform: it initialises GTK, runs gtk_main, and reports the exit
// code that quit_loop stored.
class GtkPlatform final : public AppPlatform {
 public:
  Status start(AppState& app) override {
    g_set_prgname(app.config.identifier.c_str());
    g_set_application_name(app.config.product_name.c_str());
    // The engine is started only after GTK has opened the display; without one, start fails and
    // nothing else begins.
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    gtk::start_engine(app);
    return Status::success();
  }

  Status create_window(AppState& app, const WindowSettings& settings, const Url& address) override {
    return gtk::create_window(app, settings, address);
  }

  int run_loop(AppState& app, std::function<void()> on_ready) override;

  bool post_to_main(std::function<void()> work) override {
    // Once run_loop has set ended_, nothing is queued. Otherwise the work runs on a later idle
    // turn of the default context, and the destroy notify frees Posted whether or not the work
    // ran.
    if (ended_) return false;
    auto* posted = new Posted{this, std::move(work)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* each = static_cast<Posted*>(data);
          // Work queued before the loop ended finds no windows any more: it is dropped.
          if (!each->platform->ended_) each->work();
          return G_SOURCE_REMOVE;
        },
        posted, [](gpointer data) { delete static_cast<Posted*>(data); });
    return true;
  }

  void quit_loop(int code) override {
    // run_loop returns this after gtk_main comes back.
    exit_code_ = code;
    gtk_main_quit();
  }

  Status open_with_default_handler(std::string_view url) override {
    return gtk::launch_default_handler(url);
  }

  std::shared_ptr<HttpClient> http_client() override { return http_; }

 private:
  struct Posted {
    GtkPlatform* platform;
    std::function<void()> work;
  };

  std::atomic<bool> ended_{false};
  int exit_code_ = 0;
  std::shared_ptr<HttpClient> http_ = gtk::create_soup_http_client();
};

int GtkPlatform::run_loop(AppState& app, std::function<void()> on_ready) {
  // on_ready is put on the heap and run once, at high priority, on the loop's first turns, ahead
  // of default-priority work posted earlier.
  auto* ready = new std::function<void()>(std::move(on_ready));
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gtk_main();

  AppLifecycleEvent exit;
  exit.kind = AppLifecycleEvent::Kind::Exit;
  // The Exit event is delivered before ended_ is set, so work posted up to this point still runs.
  deliver_run_event(app, std::move(exit));
  ended_ = true;
  std::vector<std::shared_ptr<WindowState>> windows;
  {
    std::lock_guard lock(app.windows_mutex);
    // The window states are moved out under the lock and held in this local until run_loop
    // returns, so they outlive the disposal and the drain below.
    windows.swap(app.windows);
  }
  gtk::destroy_windows_for_exit();
  // Let the disposal's own follow-up work run (bounded: a repeating source must not hold the
  // exit up).
  for (int turn = 0; turn < 1000 && g_main_context_iteration(nullptr, FALSE); ++turn) {
  }
  return exit_code_;
}

}  // namespace

std::shared_ptr<AppPlatform> create_gtk_platform() { return std::make_shared<GtkPlatform>(); }

}  // namespace shell
