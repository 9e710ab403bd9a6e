"""A failed load in the main window shows the program's own error page (a red stripe above the
text and a blue 重试 button, harness.error_page), never the engine's line and never a way past a
refused certificate; 重试, clicked for real, tries the address again."""

import time
import unittest

from harness import error_page
from harness.agents import Agents
from harness.case import E2ETestCase
from harness.site import VENDOR, Listener, Response

VENDOR_443 = [Listener("127.0.0.1", 443, "https")]


class ErrorPageCase(E2ETestCase):
    def start(self):
        self.program = self.start_program()
        self.window = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)

    def wait_for_error_page(self, name: str):
        return error_page.wait_for(self.display.display, self.results / name, self.window.id)

    def wait_until(self, test, what: str, timeout: float = 20.0) -> None:
        deadline = time.monotonic() + timeout
        while not test():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.1)

    def click_retry(self, shot) -> None:
        x, y = error_page.retry_centre(shot)
        self.window.click(x, y)


class CertificateErrors(ErrorPageCase):
    def test_refused_certificates(self):
        cases = ["untrusted", "wrong_host", "expired"]
        for certificate in cases:
            with self.subTest(certificate):
                site = self.start_site(certificate=certificate, listeners=VENDOR_443)
                try:
                    self.start()
                    shot = self.wait_for_error_page(f"error-{certificate}.png")
                    site.log.wait_for_handshake_failure(timeout=20)
                    failures = len(site.log.handshake_failures())
                    self.click_retry(shot)
                    # The retry tries the site again, and is refused again.
                    self.wait_until(lambda: len(site.log.handshake_failures()) > failures,
                                    "the retry's handshake")
                    self.wait_for_error_page(f"error-{certificate}-again.png")
                    self.assertEqual(site.log.count(), 0, "no request may pass a refused handshake")
                    self.close_and_expect_exit_0(self.program, self.window)
                finally:
                    site.stop()


class ConnectionErrors(ErrorPageCase):
    def test_refused_then_retried_when_the_site_is_back(self):
        self.start()  # nothing listens yet: the connection is refused
        shot = self.wait_for_error_page("error-refused.png")
        site = self.start_site()
        self.click_retry(shot)
        site.log.wait_for_beacon("index", host=VENDOR)
        self.close_and_expect_exit_0(self.program, self.window)

    def test_unknown_host(self):
        site = self.start_site()
        site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        self.start()
        page = Agents(site).wait_for_page("top")
        page.run('setTimeout(() => { location.href = "https://nowhere.zentrova.test/"; }, 500);'
                 "return true")
        self.wait_for_error_page("error-unknown-host.png")
        self.close_and_expect_exit_0(self.program, self.window)


if __name__ == "__main__":
    unittest.main()
