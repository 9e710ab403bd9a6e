"""Downloads in the real program: what the engine cannot show is saved into the user's download
folder without a question, a name already there is never overwritten or removed, a broken
download leaves nothing behind, a server's name cannot reach outside the folder, and closing the
window while downloads run asks first. A download that neither the user's click nor a page of the
site started is refused, the newest row of the download bar is always in view, and a private
folder a killed process left is removed at the next start.

Downloads start from site/bridge.html (harness.agents) by a link the page clicks."""

# ctest-timeout: 600

from __future__ import annotations

import json
import os
import re
import signal
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

from harness.agents import Agents
from harness.case import E2ETestCase
from harness.lines import EXIT_REQUEST
from harness.site import HEADER_COLOUR, OTHER, VENDOR, Response

SAVED = re.compile(r"^download saved: (.+)$")
FAILED = re.compile(r"^download failed: (.+?): (.+)$")
REFUSED = re.compile(r"^download refused: (.+): (started without a click.*)$")
PRIVATE_FOLDER = ".zentrova-download-"
CHINESE = "报价单 2025.xlsx"
PROGRESS_COLOUR = (53, 132, 228)  # a progress bar's filled part; nothing else has it


def attachment(name_parameter: str, body: bytes, **fields) -> Response:
    """A body served as an attachment; `name_parameter` is the Content-Disposition's rest."""
    return Response(body=body, content_type="application/pdf",
                    headers=[("Content-Disposition", "attachment; " + name_parameter)], **fields)


def as_header_bytes(text: str) -> str:
    """`text`'s UTF-8 bytes as the site writes a header (Latin-1), as servers that put raw UTF-8
    in a header do."""
    return text.encode("utf-8").decode("latin-1")


def pixel(shot, x: int, y: int) -> tuple[int, int, int]:
    offset = (y * shot.width + x) * 3
    return tuple(shot.pixels[offset:offset + 3])


def page_painted(shot) -> bool:
    """The page's header bar and the white page below it, with nothing left over from a
    dialog."""
    return (pixel(shot, 600, 60) == HEADER_COLOUR and
            all(pixel(shot, x, y) == (255, 255, 255) for x in (100, 640, 1100)
                for y in (200, 400, 550)))


class DownloadCase(E2ETestCase):
    def start(self, download_setting: str | None = None, content_types: tuple[str, ...] = ()):
        self.site = self.start_site()
        self.agents = Agents(self.site)
        self.site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        self.profile = self.new_profile()
        if download_setting is None:
            self.folder = self.profile.home / "Downloads"
        else:
            (self.profile.config / "user-dirs.dirs").write_text(
                f'XDG_DOWNLOAD_DIR="$HOME/{download_setting}"\n')
            self.folder = self.profile.home / download_setting
        self.handler = self.install_handler(self.profile, content_types)
        self.program = self.start_program(profile=self.profile)
        self.page = self.agents.wait_for_page("top")
        self.window = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)

    def click(self, href: str, download: str | None = None, main_frame: bool = False) -> int:
        """The page follows a link (with a download attribute when `download` is given); the
        number of output lines before it. The link targets a hidden frame unless `main_frame`: a
        navigation that turns into a download stops its document's loads, and in the page itself
        that would cut the test's channel to it (harness.agents), so the script is then sent
        without waiting for its reply; wait for the site to see the request instead. Only a
        test's last use of the page may follow a link in the page itself."""
        before = len(self.program.lines())
        attribute = "" if download is None else f"a.download = {json.dumps(download)};"
        target = "" if main_frame else """
            let frame = document.querySelector("iframe[name=downloads]");
            if (!frame) {
              frame = document.createElement("iframe");
              frame.name = "downloads";
              frame.hidden = true;
              document.body.appendChild(frame);
            }
            a.target = "downloads";"""
        script = f"""
            const a = document.createElement("a");
            a.href = {json.dumps(href)};
            {attribute}
            {target}
            document.body.appendChild(a);
            setTimeout(() => {{ a.click(); a.remove(); }}, 50);"""
        if main_frame:
            self.agents.send(self.page.doc, script)
        else:
            self.page.run(script)
        return before

    def saved(self, after: int) -> Path:
        line = self.program.wait_for_line(SAVED, after=after, timeout=60)
        return Path(line.match.group(1))

    def entries(self) -> set[str]:
        return {entry.name for entry in self.folder.iterdir()} if self.folder.exists() else set()

    def private_folders(self) -> set[str]:
        return {name for name in self.entries() if name.startswith(PRIVATE_FOLDER)}

    def wait_for_private_folder(self, timeout: float = 60.0) -> set[str]:
        """The private folders once a running download has made one."""
        deadline = time.monotonic() + timeout
        while not (found := self.private_folders()):
            self.assertLess(time.monotonic(), deadline, "no download started writing")
            time.sleep(0.1)
        return found

    def wait_until_empty_of_private_folders(self, timeout: float = 15.0) -> None:
        deadline = time.monotonic() + timeout
        while any(name.startswith(PRIVATE_FOLDER) for name in self.entries()):
            if time.monotonic() > deadline:
                self.fail(f"private folders left in {self.folder}: {sorted(self.entries())}")
            time.sleep(0.1)

    def page_height(self) -> int:
        return self.page.run("return window.innerHeight;")

    def wait_for_bar(self, page_height_without: int, timeout: float = 15.0) -> None:
        """The download bar under the web view takes height from the page."""
        deadline = time.monotonic() + timeout
        while self.page_height() >= page_height_without:
            if time.monotonic() > deadline:
                self.fail("the download bar did not appear under the page")
            time.sleep(0.1)


class SavedDownloads(DownloadCase):
    def test_saved_into_the_download_folder_under_free_safe_names(self):
        # The XDG download folder, which does not exist yet.
        self.start(download_setting="Fetched files")
        outside_before = {p for p in self.profile.directory.rglob("*")}
        height_without_bar = self.page_height()
        zip_body = b"PK\x03\x04 stand-in zip archive " + bytes(range(256)) * 64
        self.site.route("/files/catalog.zip", Response(body=zip_body,
                                                       content_type="application/zip"))
        self.site.route("/files/data.bin", Response(body=b"\x00\x01octets" * 500,
                                                    content_type="application/octet-stream"))
        expected: dict[str, bytes] = {}

        cases = [
            # what, address, download attribute, saved name, content
            ("a zip without Content-Disposition", "/files/catalog.zip", None, "catalog.zip",
             zip_body),
            ("octet-stream without Content-Disposition", "/files/data.bin", None, "data.bin",
             b"\x00\x01octets" * 500),
            ("a blob: address with the download attribute",
             None, "notes.txt", "notes.txt", "来自 blob 的内容".encode()),
        ]
        for what, address, attribute, name, body in cases:
            with self.subTest(what):
                if address is None:
                    # The page makes the blob itself, as a site's export button does.
                    address = self.page.run(
                        f"return URL.createObjectURL(new Blob([{json.dumps(body.decode())}]));")
                path = self.saved(self.click(address, attribute))
                self.assertEqual(path, self.folder / name)
                self.assertEqual(path.read_bytes(), body)
                expected[name] = body
        self.wait_for_bar(height_without_bar)

        with self.subTest("the user's own file and three downloads of its name"):
            own = self.folder / "report.pdf"
            own.write_bytes(b"the user's own report, never to be touched")
            expected["report.pdf"] = own.read_bytes()
            served = iter(range(1, 4))
            self.site.route("/report", lambda request: attachment(
                'filename="report.pdf"', f"server copy {next(served)} ".encode() * 1000))
            for number in (1, 2, 3):
                path = self.saved(self.click("/report"))
                self.assertEqual(path.name, f"report ({number}).pdf")
                expected[path.name] = f"server copy {number} ".encode() * 1000
            for name, body in expected.items():
                self.assertEqual((self.folder / name).read_bytes(), body, name)

        hostile = [
            # what, Content-Disposition parameters, saved name
            ("parent folders", 'filename="../../x"', "_.._x"),
            ("backslash parent folders", 'filename="..\\\\..\\\\evil.sh"', "_.._evil.sh"),
            ("a hidden dot file", 'filename=".bashrc"', "bashrc"),
            ("an absolute path", 'filename="/etc/cron.d/job"', "_etc_cron.d_job"),
            ("control characters", 'filename="line\x7fbreak.txt"', "line_break.txt"),
            ("an extension disguised by a bidirectional override",
             "filename*=UTF-8''invoice%E2%80%AEfdp.exe", "invoice_fdp.exe"),
            ("300 characters", f'filename="{"a" * 296}.txt"', "a" * 196 + ".txt"),
            ("300 bytes of Chinese kept whole",
             "filename*=UTF-8''" + urllib.parse.quote("报" * 100 + ".txt"), "报" * 65 + ".txt"),
            ("Chinese through filename*", 'filename="fallback.xlsx"; filename*=UTF-8\'\'' +
             urllib.parse.quote(CHINESE), CHINESE),
            ("raw UTF-8 in filename", f'filename="{as_header_bytes("合同.docx")}"', "合同.docx"),
        ]
        for number, (what, parameters, name) in enumerate(hostile):
            with self.subTest(what):
                body = f"hostile name {number}".encode()
                self.site.route(f"/hostile/{number}", attachment(parameters, body))
                path = self.saved(self.click(f"/hostile/{number}"))
                self.assertEqual(path.parent, self.folder)
                self.assertEqual(path.name, name)
                self.assertEqual(path.read_bytes(), body)
                expected[name] = body

        self.wait_until_empty_of_private_folders()
        self.assertEqual(self.entries(), set(expected))
        created = {p for p in self.profile.directory.rglob("*")} - outside_before
        browsing_data = (self.profile.data, self.profile.cache, self.profile.tmp,
                         self.profile.runtime)
        stray = sorted(str(p) for p in created if not p.is_relative_to(self.folder) and
                       not any(p.is_relative_to(folder) for folder in browsing_data) and
                       p != self.profile.directory / "opened-addresses.txt")
        self.assertEqual(stray, [])
        self.screenshot("saved-downloads.png", self.window.id)


class BrokenDownloads(DownloadCase):
    def test_a_download_cut_off_leaves_nothing_and_the_bar_shows_why(self):
        self.start()  # no XDG setting: ~/Downloads
        height_without_bar = self.page_height()
        body = bytes(range(256)) * 800
        cases = [
            ("cut off, orderly close", "cut.bin", dict(cut_after=50_000)),
            ("cut off by a reset", "reset.bin", dict(cut_after=50_000, reset=True)),
        ]
        for what, name, fault in cases:
            with self.subTest(what):
                self.site.route(f"/{name}", attachment(f'filename="{name}"', body, **fault))
                line = self.program.wait_for_line(FAILED, after=self.click(f"/{name}"),
                                                  timeout=60)
                self.assertEqual(line.match.group(1), name)
                self.wait_until_empty_of_private_folders()
                self.assertEqual(self.entries(), set())
        self.assertEqual([line for line in self.program.lines() if SAVED.match(line)], [])
        self.wait_for_bar(height_without_bar)
        self.screenshot("failed-downloads.png", self.window.id)


class OpenAndShowInFolder(DownloadCase):
    # Button centres from the window's bottom-right corner while the bar holds one finished row
    # (docs/download-bar.png shows the layout).
    OPEN = (326, 22)
    SHOW_IN_FOLDER = (159, 22)

    def test_a_finished_download_opens_in_the_default_application_and_its_folder(self):
        self.start(content_types=("application/pdf", "inode/directory"))
        self.site.route("/done.pdf", attachment('filename="done.pdf"', b"%PDF-1.4 stand-in"))
        path = self.saved(self.click("/done.pdf"))
        self.display.wait_for_screen(self.results / "one-download.png", page_painted,
                                     self.window.id)
        geometry = self.window.geometry()
        cases = [("Open", self.OPEN, path), ("Show in folder", self.SHOW_IN_FOLDER, self.folder)]
        for number, (what, (right, bottom), opened) in enumerate(cases, start=1):
            with self.subTest(what):
                self.window.click(geometry.width - right, geometry.height - bottom)
                address = self.handler.wait_for(number)[number - 1]
                # GIO hands a local file to an application as a path, even for "%u".
                if address.startswith("file://"):
                    address = urllib.parse.unquote(address[len("file://"):])
                self.assertEqual(Path(address), opened)


def link_clicked_by_script(address: str, name: str) -> str:
    """A page script that clicks a link of its own with a download attribute, with no gesture."""
    return f"""
        const a = document.createElement("a");
        a.href = {address};
        a.download = {json.dumps(name)};
        document.body.appendChild(a);
        setTimeout(() => a.click(), 50);"""


def link_without_referer(address: str) -> str:
    """A page script that follows a link of its own that sends no Referer, with no gesture."""
    return f"""
        const a = document.createElement("a");
        a.href = {json.dumps(address)};
        a.referrerPolicy = "no-referrer";
        document.body.appendChild(a);
        setTimeout(() => a.click(), 50);"""


# What a page's script does to start a download by itself; {tag} names the case.
AUTOMATIC = {
    "navigation to an attachment":
        'setTimeout(() => { location.href = "/drive-by/{tag}"; }, 50);',
    "<a download> clicked by script":
        link_clicked_by_script('"/drive-by/{tag}"', "{tag}.exe"),
    "a blob: address": link_clicked_by_script(
        'URL.createObjectURL(new Blob(["MZ blob body"]))', "{tag}.exe"),
    "a data: address": link_clicked_by_script(
        '"data:application/octet-stream;base64,TVogZGF0YSBib2R5"', "{tag}.exe"),
    "a link without a Referer to its own attachment": link_without_referer("/drive-by/{tag}"),
    "a link without a Referer to the site's attachment":
        link_without_referer(f"https://{VENDOR}/drive-by/{{tag}}"),
}
ANOTHER_ORIGIN = f"started without a click by a page of https://{OTHER}"
NOBODY_NAMED = "started without a click, and WebKit does not say by which page"


class DriveByDownloads(DownloadCase):
    def test_only_the_site_or_the_users_click_starts_a_download(self):
        self.start()
        cases = [
            # who starts it, how, the refusal's reason (None: it is saved)
            ("the site's page", "<a download> clicked by script", None),
            ("the site's page", "a blob: address", None),
            # WebKit names no starter for a data: address: refused even for the site's page.
            ("the site's page", "a data: address", NOBODY_NAMED),
            ("a cross-origin frame", "navigation to an attachment", ANOTHER_ORIGIN),
            ("a cross-origin frame", "<a download> clicked by script", ANOTHER_ORIGIN),
            ("a cross-origin frame", "a blob: address", ANOTHER_ORIGIN),
            ("a cross-origin frame", "a data: address", NOBODY_NAMED),
            ("a cross-origin frame", "a link without a Referer to its own attachment",
             ANOTHER_ORIGIN),
            # Nor without a Referer: the request is judged by its address, and a file of the
            # site's is saved whoever asked for it.
            ("a cross-origin frame", "a link without a Referer to the site's attachment", None),
            ("a remote page", "<a download> clicked by script", ANOTHER_ORIGIN),
            ("a remote page", "a blob: address", ANOTHER_ORIGIN),
            ("a remote page", "a data: address", NOBODY_NAMED),
            ("a remote page", "navigation to an attachment", ANOTHER_ORIGIN),
        ]
        saved = set()
        for number, (starter, how, reason) in enumerate(cases):
            with self.subTest(f"{starter}: {how}"):
                tag = f"case-{number}"
                self.site.route(f"/drive-by/{tag}", attachment(f'filename="{tag}.exe"',
                                                               b"MZ drive-by payload"))
                if starter == "a cross-origin frame":
                    self.page.add_frames({tag: f"https://{OTHER}/bridge.html?name={tag}"})
                    document = self.agents.wait_for_page(tag)
                elif starter == "a remote page" and self.page.href.startswith(f"https://{VENDOR}"):
                    self.page = self.page.navigate(f"https://{OTHER}/bridge.html?name=remote",
                                                   name="remote")
                    document = self.page
                else:
                    document = self.page
                lines, errors = len(self.program.lines()), len(self.program.stderr_lines())
                # Sent without waiting: a download's navigation may cut the reply off.
                self.agents.send(document.doc, AUTOMATIC[how].replace("{tag}", tag))
                if reason is None:
                    self.assertEqual(self.saved(lines).name, f"{tag}.exe")
                    saved.add(f"{tag}.exe")
                else:
                    line = self.program.wait_for_stderr(REFUSED, after=errors, timeout=60)
                    self.assertEqual(line.match.group(2), reason)
        self.wait_until_empty_of_private_folders()
        self.assertEqual(self.entries(), saved)
        self.assertEqual(len([line for line in self.program.lines() if SAVED.match(line)]),
                         len(saved))

    def test_the_users_click_on_a_link_of_the_site_saves(self):
        self.start()
        page_top = self.window.geometry().height - self.page_height()
        self.site.route("/clicked.pdf", attachment('filename="clicked.pdf"', b"%PDF clicked"))
        cases = [
            # what, address, download attribute, saved name, content
            ("an attachment", "/clicked.pdf", None, "clicked.pdf", b"%PDF clicked"),
            ("a data: address", "data:text/plain;base64,Y2xpY2tlZCBkYXRh", "clicked.txt",
             "clicked.txt", b"clicked data"),
        ]
        for what, address, attribute, name, body in cases:
            with self.subTest(what):
                self.page.run(f"""
                    const a = document.createElement("a");
                    a.id = "user-link";
                    a.href = {json.dumps(address)};
                    {"" if attribute is None else f"a.download = {json.dumps(attribute)};"}
                    a.textContent = "download";
                    // Into a hidden frame: a download the page itself navigates to would cut
                    // the test's channel to the page.
                    if (!document.querySelector("iframe[name=downloads]")) {{
                      const frame = document.createElement("iframe");
                      frame.name = "downloads";
                      frame.hidden = true;
                      document.body.appendChild(frame);
                    }}
                    a.target = "downloads";
                    a.style = "position: fixed; left: 100px; top: 200px; width: 300px;"
                        + " height: 80px; display: block; background: #8c8";
                    document.body.appendChild(a);""")
                before = len(self.program.lines())
                self.window.click(250, page_top + 240)
                path = self.saved(before)
                self.assertEqual(path, self.folder / name)
                self.assertEqual(path.read_bytes(), body)
                self.page.run('document.getElementById("user-link").remove();')
        self.assertEqual([line for line in self.program.stderr_lines() if REFUSED.match(line)],
                         [])


class ManyDownloads(DownloadCase):
    CANCEL_FROM_RIGHT = 102  # a running row's Cancel button, from the window's right edge
    def test_the_newest_of_nine_downloads_is_in_view_and_can_be_cancelled(self):
        self.start()
        for number in range(1, 9):
            self.site.route(f"/done/{number}", attachment(f'filename="done-{number}.pdf"',
                                                          b"finished" * 100))
            self.saved(self.click(f"/done/{number}"))
        self.site.route("/files/newest.zip", Response(body=b"n" * 100_000,
                                                      content_type="application/zip",
                                                      stall_after=60_000))
        before = self.click("/files/newest.zip")
        self.wait_for_private_folder()
        # Only a running row has a progress bar: the newest one's shows.
        shot = self.display.wait_for_screen(
            self.results / "nine-downloads.png",
            lambda shot: shot.box(PROGRESS_COLOUR, minimum=10) is not None, self.window.id)
        geometry = self.window.geometry()
        left, top, right, bottom = shot.box(PROGRESS_COLOUR, minimum=10)
        self.window.click(geometry.width - self.CANCEL_FROM_RIGHT, (top + bottom) // 2)
        self.program.wait_for_line("download cancelled: newest.zip", after=before)
        self.wait_until_empty_of_private_folders()


class StalePrivateFolders(DownloadCase):
    def test_folders_of_ended_processes_go_at_start_and_nothing_else(self):
        self.start()
        self.site.route("/files/slow.zip", Response(body=b"s" * 100_000,
                                                    content_type="application/zip",
                                                    stall_after=30_000))
        self.click("/files/slow.zip")
        running = self.wait_for_private_folder()
        # What a killed process leaves (a name of ours, a partial file in it), and things of the
        # user's that look like it.
        stale = self.folder / (PRIVATE_FOLDER + "Ab12Cd")
        stale.mkdir()
        (stale / "quote.xlsx").write_bytes(b"partial")
        mine = self.profile.home / "mine"
        mine.mkdir()
        (mine / "keep.txt").write_text("the user's")
        (self.folder / (PRIVATE_FOLDER + "Sy5mLk")).symlink_to(mine)
        (self.folder / (PRIVATE_FOLDER + "Fi1eZz")).write_text("the user's file")
        (self.folder / (PRIVATE_FOLDER + "notes")).mkdir()
        (self.folder / (PRIVATE_FOLDER + "notes") / "keep.txt").write_text("the user's")
        users = {PRIVATE_FOLDER + "Sy5mLk", PRIVATE_FOLDER + "Fi1eZz", PRIVATE_FOLDER + "notes"}

        with self.subTest("a second program at start: a running one's folder stays"):
            second = self.start_program(profile=self.profile)
            self.x().wait_for_window(name="^Zentrova$", pid=second.pid)
            self.assertIn(f"stale download folder removed: {stale}", second.lines())
            self.assertEqual(self.entries(), running | users)

        with self.subTest("after the first is killed, the next start removes its folder"):
            os.killpg(self.program.pid, signal.SIGKILL)
            self.program.wait_exit()
            self.assertEqual(self.entries(), running | users)
            third = self.start_program(profile=self.profile)
            self.x().wait_for_window(name="^Zentrova$", pid=third.pid)
            self.assertEqual(self.entries(), users)
            self.assertEqual((mine / "keep.txt").read_text(), "the user's")
            self.assertEqual((self.folder / (PRIVATE_FOLDER + "notes") / "keep.txt").read_text(),
                             "the user's")


class PopupDownloads(E2ETestCase):
    def test_a_popup_saves_like_the_main_window_and_keeps_the_users_file(self):
        site = self.start_site()
        gate = threading.Event()
        self.addCleanup(gate.set)
        # Until the first finished load a new window is a popup of its own; the held image keeps
        # the site root loading while it opens one that goes straight to a zip.
        site.route("/", Response.html(
            '<!DOCTYPE html><title>Popup download</title><img src="/held.png">'
            '<script>window.open("/files/popup.zip");</script>'), host=VENDOR)

        def held_image(request):
            gate.wait(60)
            return Response(status=204)

        site.route("/held.png", held_image)
        body = b"PK\x03\x04 popup archive" * 300
        site.route("/files/popup.zip", Response(body=body, content_type="application/zip"))
        profile = self.new_profile()
        folder = profile.home / "Downloads"
        folder.mkdir()
        (folder / "popup.zip").write_bytes(b"the user's own archive")
        program = self.start_program(profile=profile)
        line = program.wait_for_line(SAVED, timeout=60)
        gate.set()
        self.assertEqual(Path(line.match.group(1)), folder / "popup (1).zip")
        self.assertEqual((folder / "popup (1).zip").read_bytes(), body)
        self.assertEqual((folder / "popup.zip").read_bytes(), b"the user's own archive")


class ClosingWhileDownloading(DownloadCase):
    def question(self):
        deadline = time.monotonic() + 20
        while True:
            found = [w for w in self.x().search(pid=self.program.pid)
                     if w.id != self.window.id and "Downloads running" in w.name(check=False)]
            if found:
                return found[0]
            if time.monotonic() > deadline:
                self.fail("no question about the running download")
            time.sleep(0.1)

    def test_closing_asks_once_and_cancelling_leaves_nothing(self):
        self.start()
        self.site.route("/done.pdf", attachment('filename="done.pdf"', b"finished" * 100))
        self.saved(self.click("/done.pdf"))
        self.site.route("/quote.xlsx", attachment('filename="quote.xlsx"', b"q" * 90_000,
                                                  cut_after=40_000))
        self.program.wait_for_line(FAILED, after=self.click("/quote.xlsx"))
        # A download that keeps running: a zip without Content-Disposition, from a link in the
        # page itself.
        self.site.route("/files/slow.zip", Response(body=b"s" * 100_000,
                                                    content_type="application/zip",
                                                    stall_after=30_000))
        self.click("/files/slow.zip", main_frame=True)
        self.site.log.wait_for("/files/slow.zip", timeout=60)
        deadline = time.monotonic() + 60
        while not any(name.startswith(PRIVATE_FOLDER) for name in self.entries()):
            self.assertLess(time.monotonic(), deadline, "the slow download did not start")
            time.sleep(0.1)
        # The picture of the bar in the README: done, failed and running, under a painted page.
        self.display.wait_for_screen(self.results / "download-bar.png", page_painted,
                                     self.window.id)
        xlib = self.xlib()

        with self.subTest("keeping the download keeps the window"):
            before = len(self.program.lines())
            xlib.close_window(self.window.id)
            question = self.question()
            question.key("Escape")
            question.wait_closed()
            self.assertTrue(self.window.exists())
            self.assertTrue(self.program.running)
            self.assertNotIn(EXIT_REQUEST, self.program.lines()[before:])
            self.assertTrue(any(name.startswith(PRIVATE_FOLDER) for name in self.entries()))

        with self.subTest("cancelling closes the window and leaves nothing behind"):
            before = len(self.program.lines())
            xlib.close_window(self.window.id)
            question = self.question()
            # A second close while the question shows asks nothing more.
            xlib.close_window(self.window.id)
            time.sleep(0.5)
            self.assertEqual(len([w for w in self.x().search(pid=self.program.pid)
                                  if "Downloads running" in w.name(check=False)]), 1)
            question.key("alt+c")
            self.window.wait_closed()
            self.assertEqual(self.program.wait_exit(30), 0, self.program.transcript())
            self.assertEqual(self.program.lines()[before:].count(EXIT_REQUEST), 1,
                             self.program.transcript())
            self.program.wait_for_line("download cancelled: slow.zip", after=before)
            self.assertEqual(self.entries(), {"done.pdf"})


if __name__ == "__main__":
    unittest.main()
