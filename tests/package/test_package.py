"""The Debian package as a user or an administrator gets it: scripts/package builds it, its control
data, file list, desktop entry, software-centre metadata and icons are checked, apt installs it on
this machine, the installed program starts under the end-to-end harness against the stand-in site
(tests/e2e/installed_program.py) and apt removes it again.

Needs root (apt and the harness's sandbox), as CI has. Other test runs on the same machine may
install the package too, so installing, running and removing happen under a machine-wide lock."""

import configparser
import contextlib
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
E2E = ROOT / "tests" / "e2e"
VERSION = "1.0.1"
PACKAGE_FILE = f"zentrova_{VERSION}_amd64.deb"
SUMMARY = "Desktop client for a vendor's procurement web site"
SUMMARY_ZH = "供应商采购网站的桌面客户端"
MAINTAINER = "Zentrova maintainers <maintainers@zentrova.com>"
STAND_IN_ROOT = b"https://vendor.zentrova.test/"

PROGRAM = "usr/bin/zentrova"
DESKTOP_ENTRY = "usr/share/applications/com.zentrova.app.desktop"
METAINFO = "usr/share/metainfo/com.zentrova.app.metainfo.xml"
ICON_SIDES = (16, 24, 32, 48, 64, 128, 256)
ICONS = {side: f"usr/share/icons/hicolor/{side}x{side}/apps/com.zentrova.app.png"
         for side in ICON_SIDES}

XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
LOCK = Path("/run/lock/zentrova-package-test.lock")
LOCK_WAIT_SECONDS = 900
# apt and dpkg may be busy with another test run or a setup on this machine.
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=120"]


def run(*command, **options) -> subprocess.CompletedProcess:
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)} ended with {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done


def run_in_sandbox(module: str, environment: dict, timeout: float) -> tuple[int, str]:
    """Runs the end-to-end test module in the harness's sandbox; its exit code and output. On a
    timeout the sandbox's whole process group is killed, which ends its namespaces too."""
    sandbox = subprocess.Popen(
        [str(E2E / "sandbox"), sys.executable, "-m", "unittest", "-v", module], cwd=E2E,
        env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        start_new_session=True)
    try:
        output, _ = sandbox.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(sandbox.pid, signal.SIGKILL)
        output, _ = sandbox.communicate()
        raise AssertionError(f"{module} still running after {timeout:g} s:\n{output}")
    return sandbox.returncode, output


def control_fields(text: str) -> dict[str, str]:
    """Debian control fields; a continuation line is kept as a line of its field's value."""
    fields: dict[str, str] = {}
    name = None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line[1:]
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def dependency_names(depends: str) -> set[str]:
    names = set()
    for clause in depends.split(","):
        for alternative in clause.split("|"):
            names.add(re.sub(r"\s*\(.*\)", "", alternative).strip())
    return names


def read_png(path: Path) -> tuple[int, int, bytes]:
    """Width, height and straight RGBA rows of an 8-bit RGBA, non-interlaced PNG (what the build
    writes)."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    offset, header, compressed = 8, None, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: bit depth {depth}, colour type {colour}, interlace {interlace}")
    raw, stride = zlib.decompress(compressed), width * 4
    rows, previous = bytearray(), bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows += line
        previous = line
    return width, height, bytes(rows)


def block_means(side: int, rgba: bytes, blocks: int = 4) -> list[tuple[float, ...]]:
    """For each of blocks × blocks equal squares: mean alpha and the alpha-weighted mean colour
    (the colour of fully transparent pixels does not count)."""
    step, means = side // blocks, []
    for by in range(blocks):
        for bx in range(blocks):
            sums = [0.0, 0.0, 0.0, 0.0]
            for y in range(by * step, (by + 1) * step):
                for x in range(bx * step, (bx + 1) * step):
                    r, g, b, a = rgba[(y * side + x) * 4:(y * side + x) * 4 + 4]
                    sums = [sums[0] + a * r, sums[1] + a * g, sums[2] + a * b, sums[3] + a]
            alpha = sums[3]
            colour = [s / alpha if alpha else 0.0 for s in sums[:3]]
            means.append((alpha / (step * step), *colour))
    return means


@contextlib.contextmanager
def machine_lock():
    LOCK.parent.mkdir(parents=True, exist_ok=True)
    with open(LOCK, "w") as lock:
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise TimeoutError(f"{LOCK} still held after {LOCK_WAIT_SECONDS} s")
                time.sleep(1)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def installed_version() -> str | None:
    query = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", "zentrova"],
                           capture_output=True, text=True)
    status, _, version = query.stdout.partition(" ")
    return version if query.returncode == 0 and status == "installed" else None


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        # Niced, so the release build does not slow the tests that run beside it.
        built = subprocess.run(["nice", "-n", "10", str(ROOT / "scripts" / "package")],
                               capture_output=True, text=True)
        if built.returncode != 0:
            raise AssertionError(f"scripts/package failed:\n{built.stdout}\n{built.stderr}")
        cls.package = Path(built.stdout.splitlines()[-1])
        cls.unpacked = Path(tempfile.mkdtemp(prefix="zentrova-package-"))
        cls.addClassCleanup(shutil.rmtree, cls.unpacked)
        run("dpkg-deb", "-x", str(cls.package), str(cls.unpacked))
        cls.fields = control_fields(run("dpkg-deb", "-f", str(cls.package)).stdout)

    def desktop_entry(self) -> configparser.SectionProxy:
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.unpacked / DESKTOP_ENTRY, encoding="utf-8")
        return entry["Desktop Entry"]

    def test_file_name_and_control_data_come_from_the_project(self):
        self.assertEqual(self.package.name, PACKAGE_FILE)
        expected = {
            "Package": "zentrova",
            "Version": VERSION,
            "Architecture": "amd64",
            "Maintainer": MAINTAINER,
            "Section": "web",
        }
        for field, value in expected.items():
            with self.subTest(field=field):
                self.assertEqual(self.fields.get(field), value)
        synopsis, _, extended = self.fields["Description"].partition("\n")
        self.assertEqual(synopsis, SUMMARY)
        self.assertIn("procurement web site in one application window", extended)
        # Debian's limit for a description line; longer ones wrap badly in package managers.
        self.assertEqual([line for line in extended.splitlines() if len(line) > 79], [])
        info = run("dpkg-deb", "-I", str(self.package)).stdout
        self.assertRegex(info, r"(?m)^ +\d+ bytes, +\d+ lines +control\b")
        self.assertRegex(info, r"(?m)^ +\d+ bytes, +\d+ lines +md5sums\b")

    def test_dependencies_cover_every_shared_library_the_program_loads(self):
        depends = dependency_names(self.fields.get("Depends", ""))
        self.assertEqual([name for name in depends if name.endswith("-dev")], [])
        dynamic = run("readelf", "-d", str(self.unpacked / PROGRAM)).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic)
        self.assertIn("libwebkit2gtk-4.1.so.0", needed)
        cache = run("ldconfig", "-p").stdout
        for soname in needed:
            with self.subTest(library=soname):
                found = re.search(rf"(?m)^\s+{re.escape(soname)} \(libc6,x86-64\) => (\S+)$", cache)
                self.assertIsNotNone(found, f"{soname} is not installed here")
                path = found.group(1)
                # On a merged /usr, dpkg may know the file under either name.
                candidates = [path, "/usr" + path] if path.startswith("/lib") else [path]
                owners = set()
                for candidate in candidates:
                    query = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True,
                                           text=True)
                    owners |= {line.split(":")[0] for line in query.stdout.splitlines()}
                self.assertTrue(owners, f"no package owns {path}")
                self.assertTrue(owners & depends, f"{soname} ({owners}) not in Depends {depends}")

    def test_file_list_is_the_program_entry_metadata_and_icons_owned_by_root(self):
        listing = run("dpkg-deb", "-c", str(self.package)).stdout.splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            entries[path.removeprefix("./").rstrip("/")] = (mode, owner)
        files = {path: mode for path, (mode, _) in entries.items() if not mode.startswith("d")}
        expected = {PROGRAM: "-rwxr-xr-x", DESKTOP_ENTRY: "-rw-r--r--", METAINFO: "-rw-r--r--",
                    **{icon: "-rw-r--r--" for icon in ICONS.values()}}
        self.assertEqual(files, expected)
        self.assertEqual({owner for _, owner in entries.values()}, {"root/root"})
        self.assertEqual({mode for mode, _ in entries.values() if mode.startswith("d")},
                         {"drwxr-xr-x"})

    def test_the_program_is_a_stripped_release_build_for_the_stand_in_site(self):
        program = self.unpacked / PROGRAM
        sections = run("readelf", "-S", "-W", str(program)).stdout
        for section in (".symtab", ".debug_info", ".debug_line"):
            with self.subTest(section=section):
                self.assertNotIn(f" {section} ", sections)
        self.assertIn(STAND_IN_ROOT, program.read_bytes())

    def test_desktop_entry_is_valid_and_names_the_installed_program_and_icon(self):
        checked = subprocess.run(["desktop-file-validate", str(self.unpacked / DESKTOP_ENTRY)],
                                 capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        entry = self.desktop_entry()
        self.assertEqual(entry["Exec"], Path(PROGRAM).name)
        self.assertEqual(entry["Icon"], Path(ICONS[256]).stem)
        self.assertEqual(entry["StartupWMClass"], Path(DESKTOP_ENTRY).stem)

    def test_metainfo_is_valid_and_agrees_with_the_package_and_desktop_entry(self):
        for command in (["validate", "--no-net", "--pedantic", str(self.unpacked / METAINFO)],
                        # With the desktop entry it names, as the package lays out both.
                        ["validate-tree", "--no-net", "--pedantic", str(self.unpacked)]):
            with self.subTest(command=command[0]):
                checked = subprocess.run(["appstreamcli", *command], capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        component = ElementTree.parse(self.unpacked / METAINFO).getroot()
        entry = self.desktop_entry()

        def texts(tag):
            return {element.get(XML_LANG): element.text for element in component.iter(tag)}

        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), "com.zentrova.app")
        self.assertEqual(texts("name"), {None: entry["Name"]})
        self.assertEqual(texts("summary"), {None: self.fields["Description"].split("\n")[0],
                                            "zh_CN": SUMMARY_ZH})
        self.assertEqual(component.find("launchable").get("type"), "desktop-id")
        self.assertEqual(component.findtext("launchable"), Path(DESKTOP_ENTRY).name)
        icon = component.find("icon")
        self.assertEqual((icon.get("type"), icon.text), ("stock", entry["Icon"]))
        self.assertEqual([c.text for c in component.iter("category")],
                         [c for c in entry["Categories"].split(";") if c])
        images = [image.text for image in component.iter("image")]
        self.assertEqual(len(images), 1)
        self.assertRegex(images[0], r"^https://[^/]+/.*update-prompt\.png$")
        releases = component.findall("releases/release")
        self.assertEqual([release.get("version") for release in releases], [VERSION])
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")

    def test_icons_are_the_one_picture_at_each_size(self):
        picture = ROOT / "icons" / "icon.png"
        self.assertEqual((self.unpacked / ICONS[256]).read_bytes(), picture.read_bytes())
        _, _, full = read_png(picture)
        reference = block_means(256, full)
        for side, icon in ICONS.items():
            with self.subTest(side=side):
                width, height, rgba = read_png(self.unpacked / icon)
                self.assertEqual((width, height), (side, side))
                for want, got in zip(reference, block_means(side, rgba)):
                    self.assertAlmostEqual(got[0], want[0], delta=2.0)  # coverage
                    if want[0] > 8:
                        for channel in range(1, 4):
                            self.assertAlmostEqual(got[channel], want[channel], delta=3.0)

    def test_apt_installs_it_the_installed_program_runs_and_apt_removes_it(self):
        with machine_lock():
            try:
                # Inside: a failed install can leave the package unpacked but not configured.
                run(*APT, "install", f"./{self.package.name}", cwd=self.package.parent)
                self.assertEqual(installed_version(), VERSION)
                for path in (PROGRAM, DESKTOP_ENTRY, METAINFO, *ICONS.values()):
                    self.assertTrue(Path("/", path).is_file(), path)
                environment = {**os.environ, "PYTHONDONTWRITEBYTECODE": "1"}
                environment.pop("ZENTROVA_PROGRAM", None)
                environment.setdefault("ZENTROVA_E2E_RESULTS",
                                       str(self.package.parent / "e2e-results"))
                code, report = run_in_sandbox("installed_program", environment, timeout=300)
                self.assertEqual(code, 0, report)
                self.assertRegex(report, r"(?m)^OK$")
                self.assertNotIn("skipped", report)
            finally:
                run(*APT, "purge", "zentrova")
            self.assertIsNone(installed_version())
            for path in (PROGRAM, DESKTOP_ENTRY, METAINFO, *ICONS.values()):
                self.assertFalse(Path("/", path).exists(), path)


if __name__ == "__main__":
    unittest.main()
