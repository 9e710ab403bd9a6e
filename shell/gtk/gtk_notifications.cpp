// The pages' notifications go to the desktop's notification service
// (org.freedesktop.Notifications on the session bus), sent from here rather than by the engine.
// The engine's own delivery asks the service for its capabilities synchronously with a limit of
// a few milliseconds and gives the service up for the rest of the run when the answer is late,
// which a busy desktop easily makes it. Everything here is asynchronous: a slow service gets
// every notification a little later, a missing one costs a line on standard error, and neither
// holds the main loop.
//
// Only pages allowed to notify get here: the engine asks for the permission first.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtk_backend.hpp"
#include "gtk_browsing.hpp"
#include "shell/runtime.hpp"

namespace shell::gtk {

namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";

struct Shown {
  Shown(WebKitWebView* view, WebKitNotification* shown)
      : notification(WEBKIT_NOTIFICATION(g_object_ref(shown))) {
    g_weak_ref_init(&page, view);
  }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  ~Shown() {
    if (closed_handler) g_signal_handler_disconnect(notification, closed_handler);
    g_object_unref(notification);
    g_weak_ref_clear(&page);
  }

  // The engine's notification is told of clicks and closing only while its view lives.
  bool page_alive() {
    gpointer view = g_weak_ref_get(&page);
    if (view) g_object_unref(view);
    return view != nullptr;
  }

  WebKitNotification* notification;
  GWeakRef page;
  gulong closed_handler = 0;
  guint32 id = 0;          // the service's, once it answered Notify
  bool sent = false;       // Notify is on its way (or answered)
  bool withdrawn = false;  // the page or the engine closed it
};

class DesktopNotifier {
 public:
  DesktopNotifier() = default;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;
  ~DesktopNotifier() {
    g_cancellable_cancel(cancellable_);
    shown_.clear();
    drop_bus();
    g_object_unref(cancellable_);
  }

  void name_as(const std::string& application, const std::string& identifier) {
    application_ = application;
    identifier_ = identifier;
  }

  void show(WebKitWebView* view, WebKitNotification* notification) {
    if (bus_ == Bus::Missing) return;
    auto shown = std::make_shared<Shown>(view, notification);
    shown->closed_handler =
        g_signal_connect(notification, "closed", G_CALLBACK(on_withdrawn), this);
    shown_.push_back(shown);
    advance();
  }

 private:
  enum class Bus { Unknown, Connecting, Ready, Missing };
  enum class Service { Unknown, Asking, Known };

  // An answer is read only on the connection that was asked: one that closed meanwhile took
  // what it had shown with it.
  struct Call {
    DesktopNotifier* notifier;
    unsigned connection;
    std::shared_ptr<Shown> shown;
  };

  void advance() {
    switch (bus_) {
    case Bus::Unknown:
      connect();
      return;
    case Bus::Connecting:
      return;
    case Bus::Missing:
      shown_.clear();
      return;
    case Bus::Ready:
      break;
    }
    if (service_ == Service::Unknown) {
      ask_capabilities();
    } else if (service_ == Service::Known) {
      send_waiting();
    }
  }

  void connect() {
    if (!has_session_bus()) {
      missing("no session bus");
      return;
    }
    bus_ = Bus::Connecting;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_bus, this);
  }

  void missing(const std::string& why) {
    print_error_line("desktop notifications are not shown: " + why);
    bus_ = Bus::Missing;
    shown_.clear();
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    auto& notifier = *static_cast<DesktopNotifier*>(data);
    if (!bus) {
      notifier.missing(std::string("no session bus: ") + error->message);
      g_error_free(error);
      return;
    }
    notifier.take_bus(bus);
    notifier.advance();
  }

  void take_bus(GDBusConnection* bus) {
    bus_connection_ = bus;
    // The shared connection would end the program when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    closed_handler_ = g_signal_connect_swapped(
        bus, "closed", G_CALLBACK(+[](DesktopNotifier* self) { self->drop_bus(); }), this);
    for (const char* signal : {"NotificationClosed", "ActionInvoked"}) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus, service_name, service_interface, signal, service_path, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_service_signal, this, nullptr));
    }
    bus_ = Bus::Ready;
  }

  // What was shown on a bus that went away can no longer be withdrawn or clicked; what waits is
  // sent on the next connection, which the next notification makes.
  void drop_bus() {
    if (!bus_connection_) return;
    for (guint subscription : subscriptions_)
      g_dbus_connection_signal_unsubscribe(bus_connection_, subscription);
    subscriptions_.clear();
    g_signal_handler_disconnect(bus_connection_, closed_handler_);
    g_object_unref(bus_connection_);
    bus_connection_ = nullptr;
    ++connection_;
    bus_ = Bus::Unknown;
    service_ = Service::Unknown;
    std::erase_if(shown_, [](const std::shared_ptr<Shown>& each) { return each->sent; });
  }

  void ask_capabilities() {
    service_ = Service::Asking;
    g_dbus_connection_call(bus_connection_, service_name, service_path, service_interface,
                           "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_capabilities,
                           new Call{this, connection_, nullptr});
  }

  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        call->connection != call->notifier->connection_) {
      if (error) g_error_free(error);
      if (reply) g_variant_unref(reply);
      return;
    }
    DesktopNotifier& notifier = *call->notifier;
    notifier.actions_ = false;
    notifier.markup_ = false;
    if (reply) {
      const char** capabilities = nullptr;
      g_variant_get(reply, "(^a&s)", &capabilities);
      for (const char** each = capabilities; each && *each; ++each) {
        std::string capability = *each;
        if (capability == "actions") notifier.actions_ = true;
        if (capability == "body-markup") notifier.markup_ = true;
      }
      g_free(capabilities);
      g_variant_unref(reply);
      notifier.service_ = Service::Known;
    } else {
      // Asked again with the next notification; what waits now is still sent, and the service
      // reports whether it is there.
      g_error_free(error);
      notifier.service_ = Service::Unknown;
    }
    notifier.send_waiting();
  }

  void send_waiting() {
    if (bus_ != Bus::Ready) return;
    for (const std::shared_ptr<Shown>& shown : std::vector(shown_)) {
      if (!shown->sent) send(shown);
    }
  }

  void send(const std::shared_ptr<Shown>& shown) {
    shown->sent = true;
    const char* title = webkit_notification_get_title(shown->notification);
    const char* body = webkit_notification_get_body(shown->notification);
    // A page's body is plain text, also where the service would read markup.
    char* text = markup_ ? g_markup_escape_text(body ? body : "", -1) : g_strdup(body ? body : "");
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (actions_) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", "");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(identifier_.c_str()));
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", application_.c_str(), 0u, identifier_.c_str(),
                      title ? title : "", text, &actions, &hints, -1);
    g_free(text);
    g_dbus_connection_call(bus_connection_, service_name, service_path, service_interface, "Notify",
                           parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_, on_notified, new Call{this, connection_, shown});
  }

  static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    DesktopNotifier& notifier = *call->notifier;
    if (call->connection != notifier.connection_) {
      if (error) g_error_free(error);
      if (reply) g_variant_unref(reply);
      return;
    }
    if (!reply) {
      print_error_line(std::string("desktop notification not shown: ") + error->message);
      g_error_free(error);
      notifier.forget(call->shown.get());
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (call->shown->withdrawn) {
      notifier.withdraw_from_service(id);
      notifier.forget(call->shown.get());
    } else {
      call->shown->id = id;
    }
  }

  void withdraw_from_service(guint32 id) {
    g_dbus_connection_call(bus_connection_, service_name, service_path, service_interface,
                           "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  static void on_withdrawn(WebKitNotification* notification, gpointer data) {
    auto& notifier = *static_cast<DesktopNotifier*>(data);
    Shown* shown =
        notifier.find([&](const Shown& each) { return each.notification == notification; });
    if (!shown) return;
    shown->withdrawn = true;
    if (shown->id) {
      notifier.withdraw_from_service(shown->id);
      notifier.forget(shown);
    } else if (!shown->sent) {
      notifier.forget(shown);
    }  // else CloseNotification follows Notify's answer
  }

  static void on_service_signal(GDBusConnection*, const char*, const char*, const char*,
                                const char* signal, GVariant* parameters, gpointer data) {
    auto& notifier = *static_cast<DesktopNotifier*>(data);
    std::string name = signal;
    guint32 id = 0;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      Shown* shown = notifier.find_id(id);
      if (shown && std::string(action) == "default" && shown->page_alive()) {
        webkit_notification_clicked(shown->notification);
      }
    } else if (name == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(parameters, "(uu)", &id, nullptr);
      Shown* shown = notifier.find_id(id);
      if (!shown) return;
      // Forgotten first, so that the engine's closing is not sent back to the service.
      auto* notification = WEBKIT_NOTIFICATION(g_object_ref(shown->notification));
      bool alive = shown->page_alive();
      notifier.forget(shown);
      if (alive) webkit_notification_close(notification);
      g_object_unref(notification);
    }
  }

  template <class Test> Shown* find(Test test) {
    auto found = std::find_if(shown_.begin(), shown_.end(),
                              [&](const std::shared_ptr<Shown>& each) { return test(*each); });
    return found == shown_.end() ? nullptr : found->get();
  }

  Shown* find_id(guint32 id) {
    if (id == 0) return nullptr;
    return find([&](const Shown& each) { return each.id == id; });
  }

  void forget(Shown* shown) {
    std::erase_if(shown_, [&](const std::shared_ptr<Shown>& each) { return each.get() == shown; });
  }

  std::string application_;
  std::string identifier_;
  GCancellable* cancellable_ = g_cancellable_new();
  Bus bus_ = Bus::Unknown;
  GDBusConnection* bus_connection_ = nullptr;
  gulong closed_handler_ = 0;
  unsigned connection_ = 0;  // counts the connections dropped
  std::vector<guint> subscriptions_;
  Service service_ = Service::Unknown;
  bool actions_ = false;
  bool markup_ = false;
  std::vector<std::shared_ptr<Shown>> shown_;  // oldest first
};

}  // namespace

bool has_session_bus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

void add_desktop_notifications(AppState& app, WebKitWebView* view) {
  auto notifier =
      lookup_or_manage_state<DesktopNotifier>(ApplicationHandle(app.shared_from_this()));
  notifier->name_as(app.config.product_name, app.config.identifier);
  g_signal_connect_data(
      view, "show-notification",
      G_CALLBACK(+[](WebKitWebView* shown_in, WebKitNotification* notification, gpointer data) {
        static_cast<std::shared_ptr<DesktopNotifier>*>(data)->get()->show(shown_in, notification);
        return TRUE;
      }),
      new std::shared_ptr<DesktopNotifier>(std::move(notifier)),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<DesktopNotifier>*>(data); },
      G_CONNECT_DEFAULT);
}

}  // namespace shell::gtk
