"""Permission requests of pages: the site's own pages ask the user in a dialog (answered with
its keys, Alt+A allow and Alt+D deny), and the answer holds for the run; pages of any other origin
are refused without a question, also while they are on their way to one of the site's pages.
Outcomes as the page sees them (site/bridge.html through harness.agents)."""

import os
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
        self.program = self.start_program(env=env)
        self.window = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)
        return self.prepare(self.agents.wait_for_page("top"))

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


class DesktopNotifications(PermissionCase):
    def test_allowed_notifications_are_shown_on_the_desktop(self):
        server = os.environ.get("ZENTROVA_NOTIFICATION_SERVER")
        if not server:
            self.skipTest("ZENTROVA_NOTIFICATION_SERVER is not set")
        service = NotificationService(server).start()
        self.addCleanup(service.stop)
        page = self.start(env={"DBUS_SESSION_BUS_ADDRESS": service.address})
        self.arm(page, "notifications", "allow")
        self.click_page()
        self.wait_for_dialog().key("alt+a")
        self.assertEqual(self.outcome("allow"), "allowed")
        page.run('new Notification("报价已更新", {body: "Quote 42 <b>updated</b>"}); return true;')
        [(application, summary, body)] = service.wait_for(1)
        self.assertEqual(summary, "报价已更新")
        self.assertIn("Quote 42", body)
        # Another origin's page has no permission: nothing reaches the desktop, and the site's
        # next notification is the next one shown.
        other = page.navigate(f"https://{OTHER}/bridge.html?name=other", name="other")
        self.assertNotEqual(other.run("return Notification.permission"), "granted")
        other.run('new Notification("forged"); return true;')
        site = other.navigate(f"https://{VENDOR}/bridge.html?name=back", name="back")
        site.run('new Notification("第二条", {body: "second"}); return true;')
        self.assertEqual([note[1] for note in service.wait_for(2)], ["报价已更新", "第二条"])
        self.close_and_expect_exit_0(self.program, self.window)


if __name__ == "__main__":
    unittest.main()
