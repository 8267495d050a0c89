"""What the end-to-end tests share: one Wine session per test program with a package server of their own,
and the player's actions on the installer's window (real pointer and keyboard input through xdotool)."""

import fcntl
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zipfile
import zlib

_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(_TESTS, "app"))
sys.path.insert(0, os.path.join(_TESTS, "tools"))
sys.path.insert(0, os.path.join(_TESTS, "core", "http"))
sys.path.insert(0, os.path.join(_TESTS, "..", "tools", "packages"))

import readme_recipe  # noqa: E402
from harness import command_line  # noqa: E402
from package_names import PACKAGE_NAMES as PACKAGES  # noqa: E402
from harness.session_test import SessionTest  # noqa: E402
from package_server import PackageServer  # noqa: E402
from window_look import HEIGHT, HOVER_PAIRS, MARKERS, WIDTH, centre  # noqa: E402

DEFAULT_FOLDER = "C:\\Valdera QX 1.0h"
FAILURE_CAPTION = "Informação"
FAILURE_TEXT = "Falha ao efetuar download, tente novamente em alguns minutos!"
FOLDER_REFUSED_TEXT = ("A pasta escolhida pode ser alterada por outros usuários deste computador. "
                       "Escolha outra pasta e tente novamente!")
FOLDER_NOT_MADE_TEXT = "Não foi possível criar a pasta escolhida. Escolha outra pasta e tente novamente!"
CERTIFICATE_DATE_TEXT = ("Não foi possível confirmar a identidade do servidor de download. Confira se a data e a "
                         "hora deste computador estão certas e tente novamente!")
SHORTCUT_NAME = "ValderaQX - OLD - Clássico.lnk"
LAUNCHER_RECORD = "Jogar-ran.txt"
SHORTCUT_READ_TRIES = 5
BACKGROUND = (150, 110)  # a plain part of the artwork, away from every control
EDIT_POINT = (200, 195)

ARGS = command_line.arguments()
main = command_line.main


def server_port():
    """The port of the build's server address, or None when it is not on this machine's loopback."""
    url = urllib.parse.urlsplit(ARGS.server_url)
    return (url.port or 80) if url.hostname == "127.0.0.1" else None


def lock_port(port, timeout=540):
    """Holds the server port for this test program against other test runs on the machine (CTest's
    resource lock covers one run only): the installers of another run would talk to our server."""
    lock = open(os.path.join("/tmp", f"valdera-e2e-port-{port}.lock"), "w")
    deadline = time.monotonic() + timeout
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() >= deadline:
                lock.close()
                raise
            time.sleep(0.5)


class InstallerTest(SessionTest):
    """One Wine session per test program; each test runs the installer against its own server."""

    @classmethod
    def setUpClass(cls):
        if server_port() is None:
            raise unittest.SkipTest(f"the build's server address {ARGS.server_url} is not on 127.0.0.1")
        cls.port_lock = lock_port(server_port())
        cls.packages = os.path.join(ARGS.build_dir, "packages")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.port_lock.close()

    def setUp(self):
        self.clean_drive()
        self.clear_logs()
        self.server = PackageServer(server_port())

    def clean_drive(self):
        """Each run starts from an untouched drive: no install folder, no uninstaller, nothing on the desktop."""
        for folder in (self.install_path(DEFAULT_FOLDER), self.session.windows_path("Jogos"),
                       self.session.windows_path("ProgramData", "Valdera QX")):
            subprocess.run(["rm", "-rf", folder], check=True)
        for shortcut in glob.glob(os.path.join(self.desktop(), "*")):
            os.unlink(shortcut)

    # ---- the server ----

    def start_server(self):
        self.server.start()
        self.addCleanup(self.server.stop)

    def package(self, name):
        return os.path.join(self.packages, name)

    def signed_by_openssl(self, package, key, release=None, as_name=None, data=None):
        """A copy of the sample `package`, or `data` in its place, signed with the private key `key` by
        README's plain openssl commands, as a publisher without our tool would, as `release` (the build's
        minimum unless given), under its own name or `as_name`; its path."""
        release = ARGS.minimum_release if release is None else release
        name = as_name or package
        folder = tempfile.mkdtemp(prefix="valdera-signed-")
        self.addCleanup(shutil.rmtree, folder)
        if data is None:
            shutil.copyfile(self.package(package), os.path.join(folder, name))
        else:
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        script = readme_recipe.recipe(os.path.join(ARGS.source_dir, "README.md"), "sign")
        script = script.replace("name=Cliente.zip key=publisher.pem release=1",
                                f"name={name} key={key} release={release}", 1)
        subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=folder, check=True, capture_output=True)
        return os.path.join(folder, name)

    @staticmethod
    def build_private_key_path():
        return os.path.join(ARGS.build_dir, "publisher-key", "publisher.pem")

    def build_private_key(self):
        """The private half of the build's throwaway publisher key; skips when the build was given a key."""
        key = self.build_private_key_path()
        if not os.path.exists(key):
            self.skipTest("the build was given a publisher key: no private key to sign with")
        return key

    def other_private_key(self):
        """A key pair of another publisher, made for this test."""
        folder = tempfile.mkdtemp(prefix="valdera-other-key-")
        self.addCleanup(shutil.rmtree, folder)
        key = os.path.join(folder, "other.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key],
                       check=True, capture_output=True)
        return key

    # ---- the run's logs ----

    def log_folder(self):
        """The Linux path of the user's log folder (%LOCALAPPDATA%\\Valdera QX\\Logs)."""
        users = [u for u in glob.glob(self.session.windows_path("users", "*")) if os.path.basename(u) != "Public"]
        self.assertEqual(len(users), 1, users)
        return os.path.join(users[0], "AppData", "Local", "Valdera QX", "Logs")

    def logs(self, kind="instalacao"):
        """The logs of `kind` there, oldest first: by the time in the name, then by the serial a second run
        in the same second adds ("-2.log" sorts before ".log" as text)."""
        def started(path):
            name = os.path.basename(path)[len(kind) + 1:-len(".log")]  # AAAAMMDD-HHMMSS[-N]
            return name[:15], int(name[16:] or 1)
        return sorted(glob.glob(os.path.join(self.log_folder(), f"{kind}-*.log")), key=started)

    def clear_logs(self):
        shutil.rmtree(self.log_folder(), ignore_errors=True)

    def the_log(self, kind="instalacao"):
        """The one log of `kind`, as lines without their times."""
        found = self.logs(kind)
        self.assertEqual(len(found), 1, found)
        with open(found[0], encoding="utf-8") as log:
            return [line.split(" ms  ", 1)[1] for line in log.read().splitlines()]

    # ---- the drive ----

    def install_path(self, windows_path, *parts):
        """The Linux path of a Windows path on drive C:, plus more parts."""
        relative = windows_path[3:].replace("\\", "/").strip("/")
        return os.path.join(self.session.windows_path(*filter(None, relative.split("/"))), *parts)

    def desktop(self):
        users = glob.glob(self.session.windows_path("users", "*", "Desktop"))
        users = [u for u in users if not u.split(os.sep)[-2] == "Public"]
        self.assertEqual(len(users), 1, users)
        return users[0]

    def read_shortcut(self, path):
        """The shortcut's (target, working folder), read back through the shell's own link object."""
        windows_name = "C:\\" + os.path.relpath(path, self.session.windows_path()).replace("/", "\\")
        # The installer has ended, so the file is complete; the probe, a second Wine process started on a
        # busy machine, has been seen to fail once in many runs: a few tries tell that apart from a bad file.
        for _ in range(SHORTCUT_READ_TRIES):
            content, code = self.probe.shortcut(windows_name)
            if content is not None:
                return content
            time.sleep(1)
        self.fail(f"the shortcut {windows_name} can be read: session_probe ended with {code}")

    def message_box(self):
        """The caption and texts of the installer's dialog, or None when it shows none."""
        return self.probe.message()

    def window_answers(self, milliseconds=1000):
        return self.probe.answers(milliseconds)

    # ---- the player ----

    def window_shot(self):
        return self.shot().crop(self.left, self.top, WIDTH, HEIGHT)

    def choose(self, package, button="left"):
        marker = ("Image9", "Image10", "Image11")[PACKAGES.index(package)]
        left, top = MARKERS[marker]
        self.click(left + 10, top + 9, button)

    def type_folder(self, text):
        self.click(*EDIT_POINT)
        self.session.key("End")
        self.session.key("shift+Home")
        self.session.type_text(text)
        self.assertEqual(self.probe.edit_text(), text, "the folder typed replaces the one shown")

    def press_install(self):
        self.click(*centre(HOVER_PAIRS["install"][2]))

    def wait_for_exit(self, timeout=60):
        return self.session.wait_for_exit(self.installer, timeout=timeout)

    def failure_box(self, timeout=30):
        found = self.session.wait_until(lambda: self.session.find_windows(FAILURE_CAPTION), timeout=timeout)
        return found[0] if found else None

    # ---- checks ----

    def assert_package_extracted(self, package, folder):
        """Every entry of the package is in the folder, with the package's bytes."""
        with zipfile.ZipFile(self.package(package)) as archive:
            for entry in archive.infolist():
                path = os.path.join(folder, *filter(None, entry.filename.split("/")))
                if entry.is_dir():
                    self.assertTrue(os.path.isdir(path), f"{package}: folder {entry.filename}")
                    continue
                self.assertTrue(os.path.isfile(path), f"{package}: file {entry.filename}")
                with open(path, "rb") as file:
                    data = file.read()
                self.assertEqual((len(data), zlib.crc32(data)), (entry.file_size, entry.CRC),
                                 f"{package}: content of {entry.filename}")
