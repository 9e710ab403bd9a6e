"""The update prompt in the real program: the "jsPlugin" page script shows the dialog in the
window when the site announces a newer version, sends the user's answer back, and stays out of
pages of other hosts and of frames."""

# ctest-timeout: 400

import time

from harness.case import E2ETestCase
from harness.site import OTHER, VENDOR, Response, manifest
from harness.update_dialog import dialog_shown, primary_box

DOWNLOAD = f"https://{VENDOR}/download/zentrova-setup-1.2.0.exe"
NOTES = "新版本修复了若干问题。"
TAG = "[jsPlugin]"
# The fill of a disabled default button over the dialog's white, and of an enabled one.
DISABLED_FILL = (0xF5, 0xF5, 0xF5)
ENABLED_FILL = (0xFF, 0xFF, 0xFF)
# How long a key or click is given to reach the program when the test proves nothing happens.
QUIET_SECONDS = 2.0
# The program emits the prompt event 1 s after the manifest arrives, whether or not the page has
# registered its listener by then; on a loaded machine React's first render can take longer, so
# the site answers the manifest this much later.
MANIFEST_DELAY = 3.0


def dialog_gone(shot) -> bool:
    return not dialog_shown(shot)


def pixel(shot, x, y):
    start = (y * shot.width + x) * 3
    return tuple(shot.pixels[start:start + 3])


def cancel_button_fill(shot):
    """The colours of a strip of the "稍后再试" button below its text: the button sits just left
    of the primary one, with the same height."""
    left, top, right, bottom = primary_box(shot)
    y = bottom - 4
    return {pixel(shot, x, y) for x in range(left - 60, left - 24)}


class UpdatePrompt(E2ETestCase):
    def start_with_manifest(self, answer, routes=()):
        """The site with `answer` for the manifest and `routes` ((path, host, response), ...)."""
        site = self.start_site()
        site.set_manifest(answer)
        for path, host, response in routes:
            site.route(path, response, host=host)
        profile = self.new_profile()
        handler = self.install_handler(profile)
        program = self.start_program(profile=profile)
        window = self.x().wait_for_window(pid=program.pid, timeout=60)
        return site, handler, program, window

    def wait_for_dialog(self, program, window, name):
        program.wait_for_line("update dialog", timeout=60)
        return self.display.wait_for_screen(self.results / name, dialog_shown, window.id,
                                            timeout=30)

    def assert_quiet(self, program, handler, text="dialog_back"):
        deadline = time.monotonic() + QUIET_SECONDS
        while time.monotonic() < deadline:
            self.assertFalse([line for line in program.lines() if text in line])
            time.sleep(0.1)
        self.assertEqual(handler.addresses(), [])

    def test_return_sends_ok_and_the_default_handler_gets_the_download_address(self):
        _, handler, program, window = self.start_with_manifest(
            Response.json(manifest("1.2.0", notes=NOTES, url=DOWNLOAD), delay=MANIFEST_DELAY))
        shot = self.wait_for_dialog(program, window, "dialog.png")
        self.assertEqual(cancel_button_fill(shot), {ENABLED_FILL})

        window.key("Return")
        program.wait_for_line("dialog_back ok")
        self.assertEqual(handler.wait_for(), [DOWNLOAD])
        self.display.wait_for_screen(self.results / "after-ok.png", dialog_gone, window.id)
        self.assertTrue(program.running)
        self.assertNotIn("dialog_back cancel", program.lines())

    def test_escape_sends_cancel_and_opens_nothing(self):
        _, handler, program, window = self.start_with_manifest(
            Response.json(manifest("1.2.0", notes=NOTES, url=DOWNLOAD), delay=MANIFEST_DELAY))
        self.wait_for_dialog(program, window, "dialog.png")

        window.key("Escape")
        program.wait_for_line("dialog_back cancel")
        self.display.wait_for_screen(self.results / "after-escape.png", dialog_gone, window.id)
        self.assert_quiet(program, handler, "dialog_back ok")
        self.assertTrue(program.running)

    def test_a_mandatory_update_disables_cancel_and_exits_0_once_the_address_is_opened(self):
        _, handler, program, window = self.start_with_manifest(
            Response.json(manifest("1.2.0", notes="此版本必须更新。", url=DOWNLOAD, enforced="1"),
                          delay=MANIFEST_DELAY))
        program.wait_for_line("enforced =true")
        shot = self.wait_for_dialog(program, window, "mandatory-dialog.png")
        # Painted as a disabled button. (A click on it would take the focus from "立即更新", which
        # Return needs.)
        self.assertEqual(cancel_button_fill(shot), {DISABLED_FILL})

        window.key("Return")
        program.wait_for_line("dialog_back ok")
        self.assertEqual(handler.wait_for(), [DOWNLOAD])
        self.assertEqual(program.wait_exit(), 0)
        window.wait_closed()

        # The plug-in's own lines, once each, in start-up order; it stays silent about the exit
        # request (window events may still follow it). test_startup covers its resize lines.
        lines = program.lines()
        exit_request = next(i for i, line in enumerate(lines) if "RunEvent::ExitRequested" in line)
        own = [(i > exit_request, line) for i, line in enumerate(lines)
               if line.startswith(TAG) and " received an event: " not in line]
        self.assertEqual(own, [(False, f"{TAG}-----------initialize the plugin()"),
                               (False, f"{TAG}----created window main"),
                               (False, f"{TAG}-----------app is ready")])

    def test_a_page_of_another_host_never_shows_the_dialog(self):
        # The manifest is held back so that the other host's page is the one in the window when
        # the program emits the prompt event.
        site, handler, program, window = self.start_with_manifest(
            Response.json(manifest("1.2.0", notes=NOTES, url=DOWNLOAD), delay=8),
            routes=[("/second.html", OTHER, Response.redirect("/listen-probe.html")),
                    ("/listen-probe", None, Response(status=204))])
        index = site.log.wait_for_beacon("index", host=VENDOR, timeout=60)[0]
        program.wait_for_line("------ jsReady")

        top = window.geometry().height - int(index.param("vh"))
        window.click(24 + 100, top + 270)  # "#cross-origin" in style.css
        site.log.wait_for_beacon("listen-probe", host=OTHER)
        probe = site.log.wait_for("/listen-probe")[0]
        self.assertEqual((probe.param("outcome"), probe.param("host"), probe.param("qv_dialog")),
                         ("refused", OTHER, "function"))
        self.assertNotIn("update dialog", program.lines())

        program.wait_for_line("update dialog", timeout=30)
        deadline = time.monotonic() + QUIET_SECONDS
        while time.monotonic() < deadline:
            self.assertFalse(dialog_shown(self.screenshot("other-host.png", window.id)))
        window.key("Return")
        self.assert_quiet(program, handler)
        self.assertEqual(site.log.count("/listen-probe.html", host=VENDOR), 0)

    def test_a_frame_of_the_site_never_runs_the_page_script(self):
        site, _, program, window = self.start_with_manifest(
            Response.json(manifest()),
            routes=[("/", VENDOR, Response.redirect("/prompt-frames.html")),
                    ("/script-seen", None, Response(status=204))])
        seen = {r.param("frame"): (r.param("page"), r.param("qv_dialog"))
                for r in site.log.wait_for("/script-seen", count=2, timeout=60)}
        self.assertEqual(seen, {"0": ("prompt-frames", "function"),
                                "1": ("prompt-frame", "undefined")})
