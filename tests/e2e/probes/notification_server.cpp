// A desktop notification service for the tests: owns org.freedesktop.Notifications on the
// session bus named by DBUS_SESSION_BUS_ADDRESS and prints what it is asked, one line each (tabs
// and line breaks in the texts become spaces):
//   notify<TAB>id<TAB>app<TAB>icon<TAB>summary<TAB>body<TAB>actions<TAB>desktop-entry hint
//     (actions: the keys and labels given, joined by commas)
//   close<TAB>id                      (CloseNotification)
// Prints "ready" once it owns the name.
//
// Options: --delay-ms N answers every method call N ms after it came in (calls still come in,
// and are printed, in their order), as a busy desktop does; --capabilities A,B,... are the
// capabilities it announces ("actions,body" when not given).
//
// Lines on standard input make it emit the signals a desktop sends when the user acts:
//   invoke ID ACTION      ActionInvoked(ID, ACTION)
//   closed ID REASON      NotificationClosed(ID, REASON)
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Describes the one interface registered in main, which takes node->interfaces[0] and so relies on
// it being the only interface. The Notify argument types here must match the format string
// g_variant_get uses in on_call.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";

struct Options {
  guint delay_ms = 0;
  // These are the defaults when no option is given; --capabilities clears this list before filling
  // it.
  std::vector<std::string> capabilities{"actions", "body"};
};

// Shared by the whole process: read_options fills options before the loop starts, and main sets
// bus before any input line can reach emit.
Options options;
GDBusConnection* bus = nullptr;

// A null pointer becomes the empty text, so an absent hint prints as an empty field.
std::string one_line(const char* text) {
  std::string line = text ? text : "";
  for (char& c : line) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Each line is flushed as it is printed, so a test reading the pipe sees it at once rather than
  // when the buffer fills.
  std::fflush(stdout);
}

// Carries a delayed reply to the timeout callback, which returns it and then deletes the Answer.
struct Answer {
  GDBusMethodInvocation* invocation;
  GVariant* value;  // floating, or null for no value
};

void answer(GDBusMethodInvocation* invocation, GVariant* value) {
  if (options.delay_ms == 0) {
    g_dbus_method_invocation_return_value(invocation, value);
    return;
  }
  // The value arrives floating; sinking it gives this code a real reference that lasts until the
  // timeout, and the callback drops that reference after returning the value.
  if (value) g_variant_ref_sink(value);
  // The reply waits delay_ms on the main loop, while later calls are still received and printed in
  // the meantime.
  g_timeout_add(
      options.delay_ms,
      [](gpointer data) -> gboolean {
        auto* late = static_cast<Answer*>(data);
        g_dbus_method_invocation_return_value(late->invocation, late->value);
        if (late->value) g_variant_unref(late->value);
        delete late;
        return G_SOURCE_REMOVE;
      },
      new Answer{invocation, value});
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  // Ids start at 1 and rise by one for each Notify; the replaces argument does not change them.
  static guint32 next_id = 0;
  std::string name = method;
  if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    const char** actions = nullptr;
    GVariant* hints = nullptr;
    guint32 replaces = 0;
    // The & forms borrow strings from parameters, so those strings are not freed. The actions
    // array and the hints variant are owned here and freed below. The final nullptr skips the
    // expiry timeout.
    g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, nullptr);
    std::string joined;
    // Actions given as key and label, for example default and Open, print as "default,Open".
    for (const char** each = actions; each && *each; ++each) {
      if (each != actions) joined += ",";
      joined += one_line(*each);
    }
    const char* entry = nullptr;
    // When the hint is missing, entry stays null and prints as an empty last field.
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    guint32 id = ++next_id;
    print("notify\t" + std::to_string(id) + "\t" + one_line(app) + "\t" + one_line(icon) + "\t" +
          one_line(summary) + "\t" + one_line(body) + "\t" + joined + "\t" + one_line(entry));
    g_free(actions);
    g_variant_unref(hints);
    answer(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    print("close\t" + std::to_string(id));
    answer(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    std::vector<const char*> capabilities;
    for (const std::string& each : options.capabilities)
      capabilities.push_back(each.c_str());
    capabilities.push_back(nullptr);
    // The pushed nullptr ends the array, so -1 lets GLib count the entries. The c_str pointers
    // stay valid because options is not changed while calls are served.
    answer(invocation, g_variant_new("(@as)", g_variant_new_strv(capabilities.data(), -1)));
  } else if (name == "GetServerInformation") {
    answer(invocation, g_variant_new("(ssss)", "recorder", "zentrova-tests", "1", "1.2"));
  } else {
    // Any other method gets an empty reply rather than an error.
    answer(invocation, nullptr);
  }
}

void emit(const char* signal, GVariant* parameters) {
  GError* error = nullptr;
  // A null destination sends the signal to every listener on the bus.
  if (!g_dbus_connection_emit_signal(bus, nullptr, object_path, interface_name, signal, parameters,
                                     &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  char* raw = nullptr;
  GIOStatus status = g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr);
  // End of input or a read error removes only this watch; D-Bus calls are still served afterwards.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
  std::istringstream line(raw ? raw : "");
  g_free(raw);
  std::string command, argument;
  guint32 id = 0;
  // Missing words leave command empty or id at 0. For example, "closed 3 2" gives command
  // "closed", id 3 and argument "2".
  line >> command >> id >> argument;
  if (command == "invoke") {
    emit("ActionInvoked", g_variant_new("(us)", id, argument.c_str()));
  } else if (command == "closed") {
    emit("NotificationClosed",
         g_variant_new("(uu)", id,
                       static_cast<guint32>(std::strtoul(argument.c_str(), nullptr, 10))));
  } else if (!command.empty()) {
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
  }
  return G_SOURCE_CONTINUE;
}

bool read_options(int argc, char** argv) {
  // Options come in name-value pairs. A lone last word is not read here, and the parity check
  // below rejects it.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--delay-ms") {
      options.delay_ms = static_cast<guint>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (name == "--capabilities") {
      options.capabilities.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string each; std::getline(list, each, ',');) {
        if (!each.empty()) options.capabilities.push_back(each);
      }
    } else {
      return false;
    }
  }
  // An odd argc means the program name plus complete pairs; for example, two options give an argc
  // of 5.
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!read_options(argc, argv)) {
    std::fprintf(stderr, "usage: %s [--delay-ms N] [--capabilities A,B,...]\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  if (!node) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  // Only method calls are handled; no properties are offered.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  if (!g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, nullptr,
                                         nullptr, &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  // File descriptor 0 is standard input. G_IO_HUP also wakes on_input, so the end of input is
  // seen.
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
  g_bus_own_name_on_connection(
      bus, interface_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer) { print("ready"); },
      [](GDBusConnection*, const char*, gpointer) {
        std::fprintf(stderr, "cannot own org.freedesktop.Notifications\n");
        std::exit(1);
      },
      nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
