"""A Wine session: Windows programs of a build run under wine64 on an X display, driven with real input.

A WineSession owns what it starts and stops each piece by its process id when it ends:
- an Xvfb server on a display number it picks, listening on no network port, with no window manager (a
  window lands exactly where the program puts it) and a keymap that holds every letter the tests type;
  or, when handed one, an existing display, which it leaves as it found it;
- a Wine prefix of its own, copied from a template the build prepares once (in BUILD/wine/), with a home
  folder of its own, so that what a program writes (registry, desktop, install folders) stays in the session;
- the prefix's wineserver, started first and kept until the end: ending it ends every Wine process of the
  session, the programs' helpers (services, explorer) included;
- the programs started through it.

    with WineSession(build_dir, "idle") as session:
        installer = session.start_installer()
        window = session.wait_for_window(window_title(build_dir))  # harness.session_test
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
import tempfile
import time

from harness.image import Image

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 800
BUTTONS = {"left": 1, "middle": 2, "right": 3}

# A new prefix takes 10 to 20 s on this kind of machine; far longer means Wine hangs.
PREFIX_BOOT_LIMIT = 300
# A wineserver ends at once when told to, or on its own once wineboot's processes have gone.
SERVER_END_LIMIT = 60
# A program killed, or an Xvfb ended, is gone well within this many seconds.
PROCESS_END_LIMIT = 10
# Letters beyond ASCII that the tests type. Each gets a spare keycode of the private display, its capital on
# the shifted level, before any Wine program starts: left to itself, xdotool maps a spare keycode to such a
# letter only for the moment it types it, and a program that reads the keymap before the change gets another
# letter or none. Wine gives such keys virtual-key codes from a small pool, in keycode order, and a key left
# without one types nothing: with this display's keymap the pool holds seven, so seven letters at the most,
# on the lowest spare keycodes.
TYPED_LETTERS = "áâãçéêó"
# Wine's own program and data files, never written once the prefix is made: a session shares them with the
# template by hard link rather than copying 700 MB. Everything else is the session's own copy, the registry
# above all, which Wine rewrites in place.
SHARED_SUFFIXES = (".acm", ".ax", ".com", ".cpl", ".dll", ".drv", ".ds", ".exe", ".icm", ".msstyles", ".nls",
                   ".ocx", ".sys", ".tlb")


def _die_with_parent(signal_number):
    """For a child, before exec: if the harness dies (a CTest time-out), the child gets `signal_number`."""
    def arm():
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal_number)
    return arm


def _stop(process, signal_number=signal.SIGKILL):
    """Ends a child by its process id: `signal_number` first, then SIGKILL if it does not go."""
    if process is None or process.poll() is not None:
        return
    try:
        process.send_signal(signal_number)
        process.wait(timeout=PROCESS_END_LIMIT if signal_number != signal.SIGKILL else None)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wine_env(prefix, home, display):
    env = dict(os.environ)
    # No Mono or Gecko prompt; and no menu builder, which Wine starts in the background for every shortcut
    # written, to add a Linux menu entry and a .desktop file beside the shortcut some time later: a Windows
    # desktop holds the shortcut alone.
    env.update(WINEPREFIX=prefix, HOME=home, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", WINEARCH="win64", DISPLAY=display)
    return env


def start_wineserver(env, persistent):
    """The prefix's wineserver as our own child, so that its process id is known; returns once it listens.
    `persistent`: it stays until stopped; otherwise it ends when the last program of the prefix has."""
    server = subprocess.Popen([WINESERVER, "--foreground", "--persistent" if persistent else "--persistent=0"],
                              env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent(signal.SIGINT))
    # The server works in its own folder and makes its socket there once it holds the prefix: a program
    # started before that would start a server of its own.
    socket = f"/proc/{server.pid}/cwd/socket"
    deadline = time.monotonic() + SERVER_END_LIMIT
    while not os.path.exists(socket):
        if server.poll() is not None:
            raise RuntimeError(f"wineserver for {env['WINEPREFIX']} ended with {server.returncode}")
        if time.monotonic() >= deadline:
            _stop(server)
            raise RuntimeError(f"wineserver for {env['WINEPREFIX']} did not start")
        time.sleep(0.01)
    return server


def stop_wineserver(server):
    """SIGINT makes a wineserver end every process of its prefix, then itself."""
    _stop(server, signal.SIGINT)


def _wine_version():
    return subprocess.run([WINE, "--version"], capture_output=True, text=True, check=True).stdout.strip()


def prepared_template(wine_dir, display):
    """The build's template prefix, made by the first session that needs it (the others wait for it) and
    made again when Wine changes."""
    os.makedirs(wine_dir, exist_ok=True)
    template = os.path.join(wine_dir, "template")
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = os.path.join(template, ".made-by")
        version = _wine_version()
        try:
            with open(stamp, encoding="utf-8") as made_by:
                if made_by.read() == version:
                    return template
        except FileNotFoundError:
            pass
        shutil.rmtree(template, ignore_errors=True)
        # The wineserver works from the prefix's folder: it must be there before the prefix is made.
        os.makedirs(template)
        home = os.path.join(wine_dir, "template-home")
        os.makedirs(home, exist_ok=True)
        env = wine_env(template, home, display)
        server = start_wineserver(env, persistent=False)
        try:
            subprocess.run([WINE, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=PREFIX_BOOT_LIMIT)
            # It saves the registry and ends once the last program of the new prefix has gone.
            server.wait(timeout=SERVER_END_LIMIT)
        finally:
            stop_wineserver(server)
        if not os.path.exists(os.path.join(template, "system.reg")):
            raise RuntimeError(f"wineboot made no prefix in {template}")
        with open(stamp, "w", encoding="utf-8") as made_by:
            made_by.write(version)
    return template


def _link_or_copy(source, target):
    if source.lower().endswith(SHARED_SUFFIXES):
        os.link(source, target)
    else:
        shutil.copy2(source, target)


def copy_prefix(template, prefix):
    shutil.copytree(template, prefix, symlinks=True, copy_function=_link_or_copy)
    # The user folders (Desktop, Documents...) link to the template's home: make them the session's own.
    users = os.path.join(prefix, "drive_c", "users")
    for user in os.listdir(users):
        for entry in os.scandir(os.path.join(users, user)):
            if entry.is_symlink():
                os.unlink(entry.path)
                os.makedirs(entry.path)


def _keysym(letter):
    """X keysym of a letter: Latin-1 letters are their own code; others are Unicode keysyms."""
    code = ord(letter)
    return code if code <= 0xFF else 0x1000000 | code


class WineSession:
    def __init__(self, build_dir, name, display=None, folder=None, keep=False):
        """`display`: an existing X display to use instead of a private one. `folder`: where the session
        lives (default BUILD/wine/NAME-PID), emptied at start; `keep`: leave it there at the end."""
        self.build_dir = os.path.abspath(build_dir)
        self.wine_dir = os.path.join(self.build_dir, "wine")
        self.dir = os.path.abspath(folder or os.path.join(self.wine_dir, f"{name}-{os.getpid()}"))
        self.prefix = os.path.join(self.dir, "prefix")
        self.home = os.path.join(self.dir, "home")
        self.display = display
        self._keep = keep
        self._xvfb = None
        self._wineserver = None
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
            if self.display is None:
                self._start_xvfb()
                self._map_typed_letters()
            copy_prefix(prepared_template(self.wine_dir, self.display), self.prefix)
            self._wineserver = start_wineserver(self.env(), persistent=True)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for process in self._processes:
            _stop(process)
        stop_wineserver(self._wineserver)
        _stop(self._xvfb, signal.SIGTERM)
        if not self._keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        # -noreset: an X server resets, keymap included, whenever its last client leaves, which would undo
        # the typed letters' keycodes as soon as xmodmap has set them.
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent(signal.SIGKILL))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def _map_typed_letters(self):
        keymap = subprocess.run(["xmodmap", "-display", self.display, "-pke"], capture_output=True, text=True,
                                check=True).stdout
        spare = [int(line.split()[1]) for line in keymap.splitlines() if line.split()[2:] == ["="]]
        # One spare keycode stays free for xdotool's own use.
        if len(spare) <= len(TYPED_LETTERS):
            raise RuntimeError(f"the display has {len(spare)} spare keycodes for {len(TYPED_LETTERS)} letters")
        expressions = []
        for letter, keycode in zip(TYPED_LETTERS, spare):
            expressions += ["-e", f"keycode {keycode} = {_keysym(letter):#x} {_keysym(letter.upper()):#x}"]
        subprocess.run(["xmodmap", "-display", self.display, *expressions], check=True)

    def env(self):
        return wine_env(self.prefix, self.home, self.display)

    def windows_path(self, *parts):
        """The Linux path of a file on the session's drive C:."""
        return os.path.join(self.prefix, "drive_c", *parts)

    # ---- programs ----

    def start_program(self, exe, args=(), **popen_args):
        popen_args.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen([WINE, exe, *args], env=self.env(), preexec_fn=_die_with_parent(signal.SIGKILL),
                                   **popen_args)
        self._processes.append(process)
        return process

    @staticmethod
    def stop_program(process):
        """Ends a program started here, by its process id, if it still runs."""
        _stop(process)

    def start_installer(self, args=(), program=None):
        """The build's installer, or another link of it (`program`)."""
        return self.start_program(program or os.path.join(self.build_dir, "valdera-installer.exe"), args,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run_program(self, exe, args=(), timeout=60):
        """Runs a console program to its end; returns (exit code, standard output)."""
        code, out, _ = self.run_console(exe, args, timeout)
        return code, out

    def trust_root(self, probe, certificate):
        """Makes `certificate` (a DER file here) a trusted root of this session's Windows, through the session
        probe, as the publisher's server certificate chains to a root the system already trusts."""
        shutil.copyfile(certificate, self.windows_path("root.der"))
        code, _ = self.run_program(probe, ["trust-root", "C:\\root.der"])
        if code != 0:
            raise RuntimeError(f"session_probe trust-root ended with {code}")

    def run_console(self, exe, args=(), timeout=60):
        """Runs a console program to its end; returns (exit code, standard output, standard error). The
        streams go to files, not pipes: Wine's helper processes, started by a session's first program,
        inherit its handles and would hold a pipe open long after the program has ended."""
        with tempfile.TemporaryFile("w+", encoding="utf-8", errors="replace") as out, \
                tempfile.TemporaryFile("w+", encoding="utf-8", errors="replace") as err:
            process = self.start_program(exe, args, stdout=out, stderr=err)
            try:
                process.wait(timeout=timeout)
            finally:
                _stop(process)
                self._processes.remove(process)
            out.seek(0)
            err.seek(0)
            return process.returncode, out.read(), err.read()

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

    def wait_for_window(self, name, timeout=60, program=None):
        """The first X window titled `name`; fails early when `program` ends before it shows."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find_windows(name)
            if found:
                return found[0]
            if program is not None and program.poll() is not None:
                raise RuntimeError(f"the program ended (exit code {program.returncode}) before {name!r} showed")
            time.sleep(0.2)
        raise TimeoutError(f"no window named {name!r} after {timeout} s")

    def window_geometry(self, window):
        """(left, top, width, height) of an X window on the screen."""
        values = dict(line.split("=", 1) for line in self._xdotool("getwindowgeometry", "--shell", window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self):
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(),
                             capture_output=True, check=True).stdout
        return Image.from_ppm(ppm)

    def move(self, x, y):
        self._xdotool("mousemove", x, y)

    def press(self, button="left"):
        self._xdotool("mousedown", BUTTONS[button])

    def release(self, button="left"):
        self._xdotool("mouseup", BUTTONS[button])

    def click(self, x, y, button="left"):
        self._xdotool("mousemove", x, y, "click", BUTTONS[button])

    def type_text(self, text):
        unmapped = sorted({c for c in text if not c.isascii() and c.lower() not in TYPED_LETTERS})
        if unmapped:
            raise ValueError(f"{''.join(unmapped)!r} cannot be typed reliably: not in TYPED_LETTERS")
        self._xdotool("type", "--delay", 30, text)

    def key(self, *names):
        self._xdotool("key", *names)

    def focus(self, window):
        """Gives the keyboard's focus to X window `window`: a box shown with no window of its program before it
        need not have it."""
        self._xdotool("windowfocus", "--sync", str(window), check=False)

    @staticmethod
    def wait_until(condition, timeout=10, interval=0.1):
        """Polls `condition` until it gives a true value, which is returned; the last value at timeout."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value or time.monotonic() >= deadline:
                return value
            time.sleep(interval)
