"""Files dropped on the window by a real XDND drag (harness.xdnd): the page's drop zone gets them
(site/drop.html reports each drop it takes to /dropped); anywhere else the drop changes nothing,
above all it never replaces the site with the local file."""

import unittest

from harness.case import E2ETestCase
from harness.site import VENDOR, Response
from harness.xdnd import XdndSource

ZONE = (20 + 200, 100 + 150)  # the drop zone's centre in page coordinates (site/drop.html)


class Drops(E2ETestCase):
    def test_files_dropped_on_the_window(self):
        site = self.start_site()
        site.route("/", Response.redirect("/drop.html"), host=VENDOR)
        site.route("/dropped", Response(status=204), host=VENDOR)
        program = self.start_program()
        window = self.x().wait_for_window(name="^Zentrova$", pid=program.pid)
        beacon = site.log.wait_for_beacon("drop", host=VENDOR)[0]
        top = window.geometry().height - int(beacon.param("vh"))
        files = self.results / "files"
        files.mkdir(exist_ok=True)
        report = files / "报价单 quote.txt"
        report.write_text("twelve bytes")
        source = XdndSource(self.display.display)
        self.addCleanup(source.release)

        cases = [  # (where, x and y in the window, whether the page takes the drop)
            ("drop zone", ZONE[0], top + ZONE[1], True),
            ("page outside the zone", 900, top + 500, False),
            ("page header", 600, top + 40, False),
            ("menu bar", 400, max(top // 2, 1), False),
            ("drop zone again", ZONE[0] + 50, top + ZONE[1] + 50, True),
        ]
        taken = 0
        for where, x, y, page_takes in cases:
            with self.subTest(where):
                source.drop_files(window.id, x, y, [report])
                if page_takes:
                    taken += 1
                    request = site.log.wait_for("/dropped", count=taken, host=VENDOR)[-1]
                    # What WebKitGTK hands the page of a file from outside: a drop of the type
                    # text/uri-list, whose file: address it keeps from the page.
                    self.assertIn("text/uri-list", request.param("types").split("|"))
                # Whatever happened to the drop, the site's page is still the one shown: the next
                # drop on the zone still reaches it, and it never loaded again.
                self.assertEqual(site.log.count("/drop.html", host=VENDOR), 1)
        self.assertEqual(site.log.count("/dropped", host=VENDOR), taken)
        self.assertFalse([line for line in program.lines() if "file:" in line], program.transcript())
        self.close_and_expect_exit_0(program, window)


if __name__ == "__main__":
    unittest.main()
