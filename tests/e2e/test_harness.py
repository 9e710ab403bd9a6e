"""The harness's own check, with WebKitGTK's MiniBrowser standing in for the program: inside the
sandbox a real web view resolves both site names, trusts the throw-away CA, paints the page and
takes real X input; the fault certificates and scripted answers behave as later tests expect; and
GIO's default-handler launch reaches the recording handler."""

import http.client
import socket
import ssl
import time
import unittest

from harness.case import E2ETestCase
from harness.site import HEADER_COLOUR, OTHER, VENDOR, Listener, Response

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def painted(shot) -> bool:
    return shot.count(HEADER_COLOUR) > 500


class WebViewInTheSandbox(E2ETestCase):
    def test_site_root_loads_over_tls_paints_and_takes_clicks_and_keys(self):
        site = self.start_site()
        browser = self.start_program(MINIBROWSER, (site.url("/"),), name="minibrowser")

        beacon = site.log.wait_for_beacon("index", host=VENDOR, timeout=60)[0]
        root = site.log.requests("/", host=VENDOR)[0]
        self.assertEqual((root.scheme, root.address, root.port, root.sni),
                         ("https", "127.0.0.1", 443, VENDOR))
        self.assertEqual(site.log.count("/index.html"), 0)
        self.assertEqual(site.log.handshake_failures(), [])

        window = self.x().wait_for_window(pid=browser.pid)
        shot = self.display.wait_for_screen(self.results / "site-root.png", painted, window.id)
        self.assertFalse(shot.is_blank())

        # The web view fills the window below the browser's toolbar.
        top = window.geometry().height - int(beacon.param("vh"))
        window.click(24 + 100, top + 120)  # "#same-origin" in style.css
        site.log.wait_for_beacon("second", host=VENDOR)
        window.key("F5")
        site.log.wait_for_beacon("second", count=2, host=VENDOR)
        window.key("ctrl+w")
        window.wait_closed()
        self.assertEqual(browser.wait_exit(), 0)

    def test_frames_reach_both_sites_by_name_from_a_sandboxed_web_process(self):
        # The program switches WebKit's web-process sandbox on; it nests inside the harness's.
        site = self.start_site()
        self.start_program(MINIBROWSER, (site.url("/frames.html"),), name="minibrowser",
                           env={"WEBKIT_FORCE_SANDBOX": "1"})

        site.log.wait_for_beacon("frames", host=VENDOR, timeout=60)
        frames = {(r.host, r.address, r.param("frame"))
                  for r in site.log.wait_for_beacon("frame", count=2)}
        self.assertEqual(frames, {(VENDOR, "127.0.0.1", "1"), (OTHER, "127.0.0.2", "1")})


class SiteAsATlsClientSeesIt(E2ETestCase):
    """OpenSSL through Python, trusting only the bundle mounted over the system store."""

    def fetch(self, port: int, host: str = VENDOR, path: str = "/windows.json",
              timeout: float = 10.0):
        context = ssl.create_default_context(cafile=SYSTEM_BUNDLE)
        connection = http.client.HTTPSConnection(host, port, context=context, timeout=timeout)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def test_certificates(self):
        cases = [  # (certificate, host, expected failure or None)
            ("server", VENDOR, None),
            ("server", OTHER, None),
            ("untrusted", VENDOR, "unable to get local issuer certificate"),
            ("expired", VENDOR, "certificate has expired"),
            ("wrong_host", VENDOR, "Hostname mismatch"),
        ]
        for port, (certificate, host, failure) in enumerate(cases, start=9441):
            with self.subTest(certificate=certificate, host=host):
                address = "127.0.0.2" if host == OTHER else "127.0.0.1"
                site = self.start_site(certificate=certificate,
                                       listeners=[Listener(address, port, "https")])
                if failure is None:
                    self.assertEqual(self.fetch(port, host, "/")[0], 200)
                    self.assertEqual(site.log.requests("/")[0].sni, host)
                else:
                    with self.assertRaisesRegex(ssl.SSLCertVerificationError, failure):
                        self.fetch(port, host)
                    site.log.wait_for_handshake_failure()
                    self.assertEqual(site.log.count(), 0)

    def test_scripted_answers(self):
        site = self.start_site()
        cut = Response.json({"version": "9.9.9", "notes": "x" * 100}, cut_after=20)
        cases = [  # (answer, expected status, expected body or a failure class)
            (Response(status=204), 204, b""),
            (Response.json({"version": "2.0.0"}, status=500), 500, b'{"version": "2.0.0"}'),
            (Response.redirect("/moved.json", 301), 301, b""),
            (Response.json({"version": "2.0.0"}, delay=0.5), 200, b'{"version": "2.0.0"}'),
            (cut, None, http.client.IncompleteRead),
            (Response(reset=True), None, ConnectionResetError),
            (Response(hang=True), None, socket.timeout),
        ]
        for answer, status, expected in cases:
            with self.subTest(answer=answer):
                site.set_manifest(answer)
                before = site.log.count("/windows.json", host=VENDOR)
                started = time.monotonic()
                if status is None:
                    with self.assertRaises(expected):
                        self.fetch(443, timeout=1.0)
                else:
                    got_status, headers, body = self.fetch(443)
                    self.assertEqual((got_status, body), (status, expected))
                    self.assertGreaterEqual(time.monotonic() - started, answer.delay)
                    if answer.status == 301:
                        self.assertEqual(headers["Location"], "/moved.json")
                self.assertEqual(site.log.count("/windows.json", host=VENDOR), before + 1)

        # Another port and another scheme are the same site.
        self.assertEqual(self.fetch(8443, path="/second.html")[0], 200)
        plain = http.client.HTTPConnection(VENDOR, 80, timeout=10)
        plain.request("GET", "/second.html")
        self.assertEqual(plain.getresponse().status, 200)
        plain.close()
        self.assertEqual([(r.scheme, r.port) for r in site.log.requests("/second.html")],
                         [("https", 8443), ("http", 80)])


class DefaultHandlerInTheSandbox(E2ETestCase):
    def test_gio_default_handler_launch_reaches_the_recorder(self):
        display = self.start_display()
        profile = self.new_profile()
        handler = self.install_handler(profile)
        addresses = ["https://other.zentrova.test/x", "http://vendor.zentrova.test/download?a=1&b=2",
                     "mailto:buyer@zentrova.test", "tel:+861012345678"]
        for number, address in enumerate(addresses, start=1):
            with self.subTest(address=address):
                launch = handler.gio_open(address, display.display)
                self.assertEqual(launch.returncode, 0, launch.stderr)
                self.assertEqual(handler.wait_for(number)[-1], address)


if __name__ == "__main__":
    unittest.main()
