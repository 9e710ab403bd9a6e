// The event loop of the GTK back end.
#include <atomic>

#include "backend.hpp"
#include "gtk_backend.hpp"
#include "shell/runtime.hpp"

namespace shell::backend {

namespace {

class GtkPlatform final : public AppPlatform {
 public:
  bool post_to_main(std::function<void()> work) override {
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
    exit_code_ = code;
    gtk_main_quit();
  }

  int exit_code() const { return exit_code_; }
  void mark_ended() { ended_ = true; }

 private:
  struct Posted {
    GtkPlatform* platform;
    std::function<void()> work;
  };

  std::atomic<bool> ended_{false};
  int exit_code_ = 0;
};

}  // namespace

Result<std::unique_ptr<AppPlatform>> create_app_platform(AppState& app) {
  g_set_prgname(app.config.identifier.c_str());
  g_set_application_name(app.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  gtk::start_engine(app);
  return std::unique_ptr<AppPlatform>(std::make_unique<GtkPlatform>());
}

void run_loop(AppState& app, std::function<void()> on_ready) {
  auto* ready = new std::function<void()>(std::move(on_ready));
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gtk_main();

  auto* platform = static_cast<GtkPlatform*>(app.platform);
  AppLifecycleEvent exit;
  exit.kind = AppLifecycleEvent::Kind::Exit;
  deliver_run_event(app, std::move(exit));
  platform->mark_ended();
  std::vector<std::shared_ptr<WindowState>> windows;
  {
    std::lock_guard lock(app.windows_mutex);
    windows.swap(app.windows);
  }
  gtk::destroy_windows_for_exit();
  // Let the disposal's own follow-up work run (bounded: a repeating source must not hold the
  // exit up).
  for (int turn = 0; turn < 1000 && g_main_context_iteration(nullptr, FALSE); ++turn) {
  }
  exit_process(platform->exit_code());
}

}  // namespace shell::backend
