"""Per-document cost of Zentrova's injected scripts in WebKitGTK: the stand-in site's root loaded
again and again in plain WebKitGTK web views (the same engine and settings the shell uses), one
web view per variant, in interleaved rounds:

- "none": no page scripts;
- "Zentrova": the exact scripts the program injects, in its order (bridge with a key, global API,
  plug-in page APIs, plug-in init scripts wrapped as the shell wraps them);
- "eager": the same list with the update prompt script swapped for an eager bundle of the same
  libraries.

Each document reports its own timing: "start" is the time between two marker scripts around the
list at document start, "mount" the page script's first window.qv_dialog call (100 ms later),
and "load" the navigation's loadEventEnd. A script message handler "zentrova" answers the
bridge's commands the way the program does for listen and jsReady.

    python3 webkit_page_cost.py URL ROUNDS SCRIPT_LIST_JSON OUTPUT_JSON
SCRIPT_LIST_JSON: {"variant name": ["script text", ...], ...}. Needs a DISPLAY.
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("JavaScriptCore", "4.1")
from gi.repository import GLib, Gtk, JavaScriptCore, WebKit2  # noqa: E402

START_MARK = "window.__benchStart = performance.now();"
END_MARK = "window.__benchEnd = performance.now();"
# Wraps the page script's mount function so its first successful call (the body exists) is timed.
MOUNT_TIMER = """(function () {
  var mount;
  Object.defineProperty(window, "qv_dialog", {
    configurable: true,
    get: function () {
      return mount && function () {
        var t = performance.now();
        var result = mount.apply(this, arguments);
        if (document.body && window.__benchMount === undefined) window.__benchMount = performance.now() - t;
        return result;
      };
    },
    set: function (fn) { mount = fn; },
  });
})();"""
# Read once the load event has ended and the mount (100 ms after document start) has happened.
READ_TIMING = """
await new Promise(function (resolve) {
  (function check() {
    var entry = performance.getEntriesByType("navigation")[0];
    var mounted = !window.__benchHasPageScript || window.__benchMount !== undefined;
    if (entry && entry.loadEventEnd > 0 && mounted) resolve(); else setTimeout(check, 5);
  })();
});
var entry = performance.getEntriesByType("navigation")[0];
return JSON.stringify({
  start: window.__benchEnd - window.__benchStart,
  mount: window.__benchMount || 0,
  load: entry.loadEventEnd,
  dcl: entry.domContentLoadedEventEnd,
});
"""


def answer(message: str) -> str:
    try:
        command = json.loads(message).get("cmd")
    except ValueError:
        command = None
    if command == "plugin:event|listen":
        return json.dumps({"ok": True, "value": 1})
    return json.dumps({"ok": True, "value": None})


def on_message(_manager, value, reply):
    text = value.to_string() if value.is_string() else ""
    reply.return_value(JavaScriptCore.Value.new_string(value.get_context(), answer(text)))
    return True


class Variant:
    def __init__(self, name, scripts, context, window_box):
        self.name = name
        self.samples = []
        manager = WebKit2.UserContentManager()
        has_page_script = any("qv_dialog" in s for s in scripts)
        sources = [MOUNT_TIMER, START_MARK, *scripts, END_MARK]
        if has_page_script:
            sources.insert(0, "window.__benchHasPageScript = true;")
        for source in sources:
            manager.add_script(WebKit2.UserScript.new(
                source, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                WebKit2.UserScriptInjectionTime.START, None, None))
        manager.register_script_message_handler_with_reply("zentrova", None)
        manager.connect("script-message-with-reply-received::zentrova", on_message)
        settings = WebKit2.Settings()
        settings.set_javascript_can_open_windows_automatically(True)
        self.view = WebKit2.WebView(web_context=context, settings=settings,
                                    user_content_manager=manager)
        window_box.pack_start(self.view, True, True, 0)


def main(argv):
    url, rounds, scripts_path, output = argv[1], int(argv[2]), argv[3], argv[4]
    with open(scripts_path) as source:
        lists = json.load(source)
    Gtk.init(None)
    # The shell's web context: its own data manager and the web-process sandbox.
    manager = WebKit2.WebsiteDataManager(base_data_directory=GLib.get_user_data_dir() + "/bench",
                                         base_cache_directory=GLib.get_user_cache_dir() + "/bench")
    context = WebKit2.WebContext.new_with_website_data_manager(manager)
    context.set_sandbox_enabled(True)
    window = Gtk.Window()
    window.set_default_size(1280, 800)
    box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
    window.add(box)
    variants = [Variant(name, scripts, context, box) for name, scripts in lists.items()]
    window.show_all()
    loop = GLib.MainLoop()
    failures = []

    # One warm-up document per variant, then `rounds` rounds in alternating order.
    schedule = [(v, False) for v in variants]
    for number in range(rounds):
        order = variants if number % 2 == 0 else variants[::-1]
        schedule.extend((v, True) for v in order)

    def step():
        if not schedule:
            loop.quit()
            return
        variant, counted = schedule.pop(0)
        handler = None

        def read_done(view, result):
            try:
                value = view.call_async_javascript_function_finish(result)
            except GLib.Error as error:
                failures.append(f"{variant.name}: {error.message}")
                loop.quit()
                return
            if counted:
                variant.samples.append(json.loads(value.to_string()))
            GLib.idle_add(lambda: (step(), False)[1])

        def on_load(view, event):
            nonlocal handler
            if event != WebKit2.LoadEvent.FINISHED:
                return
            view.disconnect(handler)
            view.call_async_javascript_function(READ_TIMING, -1, None, None, None, None, read_done)

        handler = variant.view.connect("load-changed", on_load)
        variant.view.load_uri(url)

    GLib.idle_add(lambda: (step(), False)[1])
    GLib.timeout_add_seconds(600, lambda: (failures.append("timed out"), loop.quit(), False)[2])
    loop.run()
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    with open(output, "w") as target:
        json.dump({v.name: v.samples for v in variants}, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
