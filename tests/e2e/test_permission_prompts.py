"""Permission requests of pages: the site's own pages ask the user in a dialog (answered with
its keys, Alt+A allow and Alt+D deny), and the answer holds for the run; pages of any other origin
are refused without a question, also while they are on their way to one of the site's pages.
Outcomes as the page sees them (site/bridge.html through harness.agents). Allowed notifications
as a recording desktop notification service sees them (harness.notifications), prompt or late, and
its clicks and closing as the page sees them."""

# ctest-timeout: 600

import json
import os
import re
import time
import unittest

from harness.agents import Agents
from harness.case import E2ETestCase
from harness.notifications import NotificationService
from harness.site import OTHER, VENDOR, Response

DIALOG_TITLE = "权限请求 · Permission request"
# What a click on the page asks for (sites ask on a click: WebKit wants a user gesture for some
# kinds); each outcome is reported to /outcome?key=..&value=allowed|denied, by a beacon, which
# also leaves a page that is on its way to another.
ON_CLICK = """
window.report = (key, value) => navigator.sendBeacon(
    "/outcome?key=" + encodeURIComponent(key) + "&value=" + encodeURIComponent(value));
window.requests = {
  location: (key) => navigator.geolocation.getCurrentPosition(
      () => report(key, "allowed"),
      (error) => report(key, error.code === error.PERMISSION_DENIED ? "denied" : "allowed"),
      {timeout: 5000}),
  notifications: (key) => Notification.requestPermission().then(
      (answer) => report(key, answer === "granted" ? "allowed" : answer)),
};
document.addEventListener("click", () => {
  if (window.next) window.requests[window.next.kind](window.next.key);
  window.next = null;
});
return true;
"""
KINDS = ("location", "notifications")


class PermissionCase(E2ETestCase):
    def start(self, env: dict | None = None):
        self.site = self.start_site()
        self.site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        self.site.route("/outcome", Response(status=204))
        self.agents = Agents(self.site)
        return self.open(env)

    def start_site_only(self) -> None:
        self.site = self.start_site()
        self.site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        self.site.route("/outcome", Response(status=204))
        self.agents = Agents(self.site)

    def open(self, env: dict | None = None, name: str = "program"):
        """Starts the program (again) at the site's page."""
        seen = self.agents.hellos("top")
        self.program = self.start_program(env=env, name=name)
        self.window = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)
        return self.prepare(self.agents.wait_for_page("top", after=seen))

    def prepare(self, page):
        page.run(ON_CLICK)
        return page

    def arm(self, page, kind: str, key: str) -> None:
        page.run(f"window.next = {{kind: {kind!r}, key: {key!r}}}; return true;")

    def click_page(self) -> None:
        self.window.click(900, 600)

    def outcome(self, key: str, timeout: float = 20.0) -> str:
        request = self.site.log.wait_for(
            "/outcome", timeout=timeout, where=lambda r: r.param("key") == key)[-1]
        return request.param("value")

    def dialogs(self) -> list:
        return [w for w in self.x().search(pid=self.program.pid)
                if w.id != self.window.id and w.name(check=False) == DIALOG_TITLE]

    def wait_for_dialog(self):
        deadline = time.monotonic() + 20
        while not (found := self.dialogs()):
            if time.monotonic() > deadline:
                self.fail("no permission dialog")
            time.sleep(0.1)
        return found[0]


class SitePages(PermissionCase):
    def test_the_site_asks_and_the_answer_holds_for_the_run(self):
        page = self.start()
        cases = [  # (kind, the user's answer or None when no dialog may appear, the outcome)
            ("location", "alt+d", "denied"),
            ("location", None, "denied"),
            ("notifications", "alt+a", "allowed"),
            ("notifications", None, "allowed"),
        ]
        for number, (kind, answer, expected) in enumerate(cases):
            with self.subTest(kind=kind, answer=answer):
                key = f"{kind}-{number}"
                self.arm(page, kind, key)
                self.click_page()
                if answer:
                    dialog = self.wait_for_dialog()
                    self.screenshot(f"dialog-{key}.png")
                    dialog.key(answer)
                    dialog.wait_closed()
                self.assertEqual(self.outcome(key), expected)
                self.assertEqual(self.dialogs(), [])
        self.close_and_expect_exit_0(self.program, self.window)


class OtherOrigins(PermissionCase):
    def test_other_origins_are_refused_without_a_question(self):
        page = self.start()
        other = self.prepare(page.navigate(f"https://{OTHER}/bridge.html?name=other", name="other"))
        for kind in KINDS:
            with self.subTest(kind):
                self.arm(other, kind, kind)
                self.click_page()
                self.assertEqual(self.outcome(kind), "denied")
                self.assertEqual(self.dialogs(), [])
        self.close_and_expect_exit_0(self.program, self.window)

    def test_a_page_leaving_for_the_site_still_asks_as_itself(self):
        page = self.start()
        # The site's page answers only after the other origin's request was refused, so the web
        # view's address is the site's while the other origin's page is still the one shown.
        self.site.route("/slow.html", Response(body=b"<p>slow</p>", content_type="text/html",
                                               delay=30), host=VENDOR)
        other = self.prepare(page.navigate(f"https://{OTHER}/bridge.html?name=other", name="other"))
        self.arm(other, "notifications", "leaving")
        # Sent without waiting for an answer: the navigation may cut off the page's reply.
        self.agents.send(other.doc, f'location.href = "https://{VENDOR}/slow.html";')
        self.site.log.wait_for("/slow.html", host=VENDOR)
        self.click_page()
        self.assertEqual(self.outcome("leaving", timeout=20), "denied")
        self.assertEqual(self.dialogs(), [])
        self.close_and_expect_exit_0(self.program, self.window)


# How desktop notification services differ: (case, the recording service's options, whether it
# takes actions, whether it reads the body as markup). One answers 100 ms late, as a busy desktop
# does; the engine's own delivery gives such a service up for the whole run.
SERVICES = [
    ("answers at once", (), True, False),
    ("answers 100 ms late", ("--delay-ms", "100"), True, False),
    ("without actions", ("--capabilities", "body"), False, False),
    ("reads markup, answers late", ("--delay-ms", "100", "--capabilities", "actions,body,body-markup"),
     True, True),
]
# (title, body, the body as a markup-reading service must get it)
NOTES = [
    ("报价已更新", "Quote 42 <b>updated</b>", "Quote 42 &lt;b&gt;updated&lt;/b&gt;"),
    ("第二条", "second", "second"),
    ("第三条", "fish & chips", "fish &amp; chips"),
]
# Shows NOTES[i] for each i, reporting clicks as click-<prefix><i> and closing as
# close-<prefix><i>.
SHOW_NOTES = """
window.notes = %s.map(([title, body], i) => {
  const note = new Notification(title, {body});
  note.onclick = () => report("click-%s" + i, "clicked");
  note.onclose = () => report("close-%s" + i, "closed");
  return note;
});
return true;
"""
ENGINE_GAVE_UP = "Failed to get capabilities from notification server"
APPLICATION, ICON = "Zentrova", "com.zentrova.app"


class DesktopNotifications(PermissionCase):
    def server(self) -> str:
        server = os.environ.get("ZENTROVA_NOTIFICATION_SERVER")
        if not server:
            self.skipTest("ZENTROVA_NOTIFICATION_SERVER is not set")
        return server

    def service(self, options: tuple[str, ...] = (), running: bool = True) -> NotificationService:
        service = NotificationService(self.server(), options).start(service=running)
        self.addCleanup(service.stop)
        return service

    def allow(self, page, key: str) -> None:
        self.arm(page, "notifications", key)
        self.click_page()
        self.wait_for_dialog().key("alt+a")
        self.assertEqual(self.outcome(key), "allowed")

    def test_every_notification_reaches_the_service_and_the_desktop_answers_the_page(self):
        self.server()
        self.start_site_only()
        for number, (case, options, actions, markup) in enumerate(SERVICES):
            with self.subTest(case):
                service = self.service(options)
                page = self.open({"DBUS_SESSION_BUS_ADDRESS": service.address}, f"program-{number}")
                self.allow(page, f"allow-{number}")
                prefix = f"{number}-"
                notes = [[title, body] for title, body, _ in NOTES]
                page.run(SHOW_NOTES % (json.dumps(notes), prefix, prefix))
                shown = service.wait_for(len(NOTES))
                self.assertEqual([(note.summary, note.body) for note in shown],
                                 [(title, escaped if markup else body)
                                  for title, body, escaped in NOTES])
                for note in shown:
                    self.assertEqual((note.application, note.icon, note.desktop_entry),
                                     (APPLICATION, ICON, ICON))
                    self.assertEqual(note.actions, ["default", ""] if actions else [])
                first, second, third = (note.id for note in shown)
                # The page's close() withdraws its notification (also before the service has
                # answered with its id).
                page.run("notes[1].close(); return true;")
                service.wait_for_withdrawal(second)
                # A click on the first one, then the desktop closing it, reach the page.
                if actions:
                    service.invoke(first)
                    self.assertEqual(self.outcome(f"click-{prefix}0"), "clicked")
                service.close(first, 2)
                self.assertEqual(self.outcome(f"close-{prefix}0"), "closed")
                # One that expires on the desktop is closed for the page too, and nothing the
                # desktop closed is withdrawn again.
                service.close(third, 1)
                self.assertEqual(self.outcome(f"close-{prefix}2"), "closed")
                self.assertEqual(service.withdrawn(), [second])
                self.close_and_expect_exit_0(self.program, self.window)
                self.assertEqual([line for line in self.program.stderr_lines()
                                  if ENGINE_GAVE_UP in line or "notification" in line], [])

    def test_only_the_site_notifies_and_its_next_notification_follows(self):
        service = self.service()
        page = self.start(env={"DBUS_SESSION_BUS_ADDRESS": service.address})
        self.allow(page, "allow")
        page.run('new Notification("报价已更新", {body: "first"}); return true;')
        service.wait_for(1)
        # Another origin's page has no permission: nothing reaches the desktop, and the site's
        # next notification is the next one shown.
        other = page.navigate(f"https://{OTHER}/bridge.html?name=other", name="other")
        self.assertNotEqual(other.run("return Notification.permission"), "granted")
        other.run('new Notification("forged"); return true;')
        site = other.navigate(f"https://{VENDOR}/bridge.html?name=back", name="back")
        site.run('new Notification("第二条", {body: "second"}); return true;')
        self.assertEqual([note.summary for note in service.wait_for(2)], ["报价已更新", "第二条"])
        self.close_and_expect_exit_0(self.program, self.window)

    def test_without_a_service_a_line_on_standard_error_and_the_page_goes_on(self):
        self.server()
        self.start_site_only()
        cases = [  # (case, the session bus or None, the line on standard error)
            ("no session bus", None, "desktop notifications are not shown: no session bus"),
            ("no service on the bus", self.service(running=False).address,
             re.compile(r"^desktop notification not shown: .*org\.freedesktop\.Notifications")),
        ]
        for number, (case, bus, line) in enumerate(cases):
            with self.subTest(case):
                page = self.open({"DBUS_SESSION_BUS_ADDRESS": bus} if bus else None,
                                 f"program-{number}")
                self.allow(page, f"allow-{number}")
                page.run('new Notification("lost"); return true;')
                self.program.wait_for_stderr(line)
                self.assertEqual(page.run('new Notification("lost too"); return 6 * 7;'), 42)
                self.close_and_expect_exit_0(self.program, self.window)
                self.assertEqual([text for text in self.program.stderr_lines()
                                  if ENGINE_GAVE_UP in text], [])


if __name__ == "__main__":
    unittest.main()
