"""Runs Windows programs of a build under wine64 on a private X display and drives them with real input.

A WineSession owns everything it starts: an Xvfb server on a free display (no window manager, so a
window lands exactly where the program puts it), a Wine prefix copied from a template prepared once per
build, and the programs started in it. Leaving the session stops them all, by process id, and ends the
prefix's wineserver.

    with WineSession(build_dir, "idle") as session:
        installer = session.start_installer()
        window = session.wait_for_window("Form1")
        x, y, width, height = session.window_geometry(window)
        shot = session.screenshot()
        session.click(x + 10, y + 10)
        code = session.wait_for_exit(installer)
"""

import ctypes
import fcntl
import os
import shutil
import signal
import subprocess
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 800
BUTTONS = {"left": 1, "middle": 2, "right": 3}


class Image:
    """An RGB(A) picture held as raw bytes: a screenshot or a decoded PNG file."""

    def __init__(self, width, height, channels, data):
        self.width, self.height, self.channels, self.data = width, height, channels, data

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"pixel {x},{y} outside {self.width}x{self.height}")
        start = (y * self.width + x) * self.channels
        return tuple(self.data[start:start + self.channels])

    def crop(self, left, top, width, height):
        rows = []
        for y in range(top, top + height):
            start = (y * self.width + left) * self.channels
            rows.append(self.data[start:start + width * self.channels])
        return Image(width, height, self.channels, b"".join(rows))

    def save_png(self, path):
        kind = "rgba" if self.channels == 4 else "rgb"
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", f"{kind}:-", path],
                       input=self.data, check=True)
        return path

    @staticmethod
    def load_png(path):
        """Decodes a picture file with ImageMagick into straight-alpha RGBA."""
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
        width, height = (int(v) for v in size.stdout.split())
        raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        return Image(width, height, 4, raw)


def _die_with_parent():
    """Runs in a child before exec: if the test process dies (a CTest time-out), the child goes too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _kill(process):
    if process.poll() is None:
        try:
            process.kill()
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass


class WineSession:
    def __init__(self, build_dir, name):
        self.build_dir = os.path.abspath(build_dir)
        self.tests_dir = os.path.join(self.build_dir, "app-tests")
        self.dir = os.path.join(self.tests_dir, f"{name}-{os.getpid()}")
        self.prefix = os.path.join(self.dir, "prefix")
        self.home = os.path.join(self.dir, "home")
        self.display = None
        self._xvfb = None
        self._processes = []

    # ---- lifetime ----

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.home)
        try:
            self._start_xvfb()
            self._copy_prefix(self._prepared_template())
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for process in self._processes:
            _kill(process)
        if os.path.isdir(self.prefix):
            subprocess.run([WINESERVER, "-k"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30)
        if self._xvfb:
            _kill(self._xvfb)
        shutil.rmtree(self.dir, ignore_errors=True)

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def _prepared_template(self):
        """One prefix per build, made by the first session that needs it; the others wait for it."""
        os.makedirs(self.tests_dir, exist_ok=True)
        template = os.path.join(self.tests_dir, "template-prefix")
        with open(template + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            ready = os.path.join(template, ".ready")
            if not os.path.exists(ready):
                shutil.rmtree(template, ignore_errors=True)
                home = os.path.join(self.tests_dir, "template-home")
                os.makedirs(home, exist_ok=True)
                env = self._wine_env(template, home)
                subprocess.run([WINE, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=300)
                subprocess.run([WINESERVER, "-w"], env=env, timeout=120)
                open(ready, "w").close()
        return template

    def _copy_prefix(self, template):
        subprocess.run(["cp", "-a", template, self.prefix], check=True)
        # The user folders (Desktop, Documents...) link to the template's home: make them the session's own.
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in os.listdir(users):
            for entry in os.scandir(os.path.join(users, user)):
                if entry.is_symlink():
                    os.unlink(entry.path)
                    os.makedirs(entry.path)

    def _wine_env(self, prefix, home):
        env = dict(os.environ)
        env.update(WINEPREFIX=prefix, HOME=home, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   WINEARCH="win64", DISPLAY=self.display)
        return env

    def env(self):
        return self._wine_env(self.prefix, self.home)

    def windows_path(self, *parts):
        """The Linux path of a file on the session's drive C:."""
        return os.path.join(self.prefix, "drive_c", *parts)

    # ---- programs ----

    def start_program(self, exe, args=(), **popen_args):
        process = subprocess.Popen([WINE, exe, *args], env=self.env(), stdin=subprocess.DEVNULL,
                                   preexec_fn=_die_with_parent, **popen_args)
        self._processes.append(process)
        return process

    @staticmethod
    def stop_program(process):
        """Ends a program started here, by its process id, if it still runs."""
        _kill(process)

    def start_installer(self, args=()):
        return self.start_program(os.path.join(self.build_dir, "valdera-installer.exe"), args,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run_program(self, exe, args=(), timeout=60):
        """Runs a console program to its end; returns (exit code, standard output)."""
        result = subprocess.run([WINE, exe, *args], env=self.env(), capture_output=True, text=True, timeout=timeout)
        return result.returncode, result.stdout

    @staticmethod
    def wait_for_exit(process, timeout=30):
        """The program's exit code, or None if it still runs after `timeout` seconds."""
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    # ---- X side ----

    def _xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env(), capture_output=True, text=True,
                              check=check).stdout

    def find_windows(self, name):
        """X windows whose title is exactly `name`."""
        out = self._xdotool("search", "--onlyvisible", "--name", f"^{name}$", check=False)
        return [int(line) for line in out.split()]

    def wait_for_window(self, name, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find_windows(name)
            if found:
                return found[0]
            time.sleep(0.2)
        raise TimeoutError(f"no window named {name!r} after {timeout} s")

    def window_geometry(self, window):
        """(left, top, width, height) of an X window on the screen."""
        values = dict(line.split("=", 1) for line in self._xdotool("getwindowgeometry", "--shell", window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self):
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(),
                             capture_output=True, check=True).stdout
        # P6 header: magic, width, height, maximum value, each ended by whitespace.
        fields, position = [], 0
        while len(fields) < 4:
            while ppm[position:position + 1].isspace():
                position += 1
            end = position
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[position:end])
            position = end
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, 3, ppm[position + 1:position + 1 + width * height * 3])

    def move(self, x, y):
        self._xdotool("mousemove", x, y)

    def press(self, button="left"):
        self._xdotool("mousedown", BUTTONS[button])

    def release(self, button="left"):
        self._xdotool("mouseup", BUTTONS[button])

    def click(self, x, y, button="left"):
        self._xdotool("mousemove", x, y, "click", BUTTONS[button])

    def type_text(self, text):
        self._xdotool("type", "--delay", 30, text)

    def key(self, *names):
        self._xdotool("key", *names)

    @staticmethod
    def wait_until(condition, timeout=10, interval=0.1):
        """Polls `condition` until it gives a true value, which is returned; the last value at timeout."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value or time.monotonic() >= deadline:
                return value
            time.sleep(interval)


class WindowProbe:
    """Asks our probe program, run in the same session, about the installer's windows."""

    def __init__(self, session, exe):
        self.session, self.exe = session, exe

    def _run(self, command):
        code, out = self.session.run_program(self.exe, [command])
        if code != 0:
            raise RuntimeError(f"window_probe {command} failed with {code}")
        return out

    def windows(self):
        """The installer's top-level windows: dicts of handle, cls, visible, owner, taskbar, title."""
        windows = []
        for line in self._run("list").splitlines():
            head, _, title = line.partition(' "')
            handle, cls, visible, owner, taskbar = head.split()
            windows.append(dict(handle=handle, cls=cls, visible=visible == "1", owner=owner, taskbar=taskbar == "1",
                                title=title[:-1]))
        return windows

    def close(self):
        self._run("close")

    def focus(self):
        return self._run("focus").strip()

    def edit_text(self):
        return self._run("text").rstrip("\r\n")

    def buttons(self):
        """Push buttons of the installer's other windows (dialogs): (left, top, right, bottom, text)."""
        found = []
        for line in self._run("buttons").splitlines():
            head, _, text = line.partition(' "')
            found.append((*(int(v) for v in head.split()), text[:-1]))
        return found
