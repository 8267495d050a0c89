#!/usr/bin/env python3
"""The whole job for real: the sample packages served by nginx on loopback, the installer under Wine.

With a display ($DISPLAY) the installer opens there and the player clicks. Without one it runs on a
private Xvfb display and is driven with xdotool: the first package (the largest) is chosen, INSTALAR pressed, and
screenshots of the idle, progress and extraction looks are saved. At the end the script prints where
the game was installed, the shortcut written and the launcher's record, then stops what it started.
"""
import argparse
import glob
import os
import socket
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from harness.session import WineSession  # noqa: E402
from harness.session_test import WINDOW_TITLE  # noqa: E402

# Client points of the window's controls (96 DPI).
FIRST_MARKER = (469, 89)
INSTALL_BUTTON = (533, 196)
WINDOW_SIZE = (621, 230)
# Screenshots taken while the installer works, at the most: a bound for a run that goes wrong.
FRAME_LIMIT = 2000


def server_url(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("VALDERA_SERVER_URL:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("demo: VALDERA_SERVER_URL not found in the build's cache")


def start_nginx(demo_dir, packages, host, port):
    """nginx in the foreground, on loopback only; the packages are sent slowly enough to watch the bar."""
    # Another server on the port (a test run, an earlier demo) would answer the installer instead.
    try:
        with socket.create_connection((host, port), timeout=0.2):
            raise SystemExit(f"demo: something already answers at {host}:{port}; stop it and run the demo again")
    except OSError:
        pass
    conf = os.path.join(demo_dir, "nginx.conf")
    with open(conf, "w", encoding="utf-8") as out:
        out.write(f"""daemon off;
master_process off;
worker_processes 1;
pid {demo_dir}/nginx.pid;
error_log {demo_dir}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
    access_log {demo_dir}/nginx-access.log;
    client_body_temp_path {demo_dir}/nginx-tmp;
    proxy_temp_path {demo_dir}/nginx-tmp;
    fastcgi_temp_path {demo_dir}/nginx-tmp;
    uwsgi_temp_path {demo_dir}/nginx-tmp;
    scgi_temp_path {demo_dir}/nginx-tmp;
    default_type application/octet-stream;
    server {{
        listen {host}:{port};
        root {packages};
        location = / {{ default_type text/html; return 200 "<html><body>Valdera QX</body></html>\\n"; }}
        location / {{ limit_rate 600k; }}
    }}
}}
""")
    os.makedirs(os.path.join(demo_dir, "nginx-tmp"), exist_ok=True)
    nginx = subprocess.Popen(["nginx", "-p", demo_dir, "-e", os.path.join(demo_dir, "nginx-error.log"),
                              "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            with socket.create_connection((host, port), timeout=0.2):
                return nginx
        except OSError:
            if nginx.poll() is not None:
                raise SystemExit(f"demo: nginx did not start, see {demo_dir}/nginx-error.log")
            time.sleep(0.05)
    nginx.kill()
    nginx.wait()
    raise SystemExit("demo: nginx did not answer")


def window_shot(session, origin):
    return session.screenshot().crop(*origin, *WINDOW_SIZE)


# A point inside the progress bar (client coordinates): the bar's white or blue while it shows, the dark
# background band once the extraction look has hidden it.
BAR_PROBE = (20, 195)


def bar_hidden(shot):
    return max(shot.pixel(*BAR_PROBE)) < 150


def install_phase(install_dir):
    """What the installer is doing, told by its folder: the archive alone while it downloads; extracted
    files beside it while it extracts."""
    try:
        names = set(os.listdir(install_dir))
    except FileNotFoundError:
        return None
    if not names:
        return None
    return "progress" if names == {"Cliente.zip"} else "extraction"


def click(session, origin, point):
    session.move(origin[0] + point[0], origin[1] + point[1])
    time.sleep(0.2)
    session.click(origin[0] + point[0], origin[1] + point[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    demo_dir = os.path.join(os.path.dirname(build_dir), "demo")
    os.makedirs(demo_dir, exist_ok=True)
    for old in glob.glob(os.path.join(demo_dir, "look-*.png")):
        os.remove(old)
    packages = os.path.join(build_dir, "packages")

    url = urllib.parse.urlsplit(server_url(build_dir))
    host, port = url.hostname, url.port or 80
    if host not in ("127.0.0.1", "localhost"):
        raise SystemExit(f"demo: the build's server is {host}; the demo serves on loopback only")

    headless = not os.environ.get("DISPLAY")
    nginx = start_nginx(demo_dir, packages, host, port)
    try:
        print(f"demo: serving {packages} at http://{host}:{port}/ (nginx, rate-limited so the bar can be seen)")
        print("demo: starting Wine (the first session of a build prepares its prefix, about 20 s)")
        # The session stays in build/demo/session afterwards, for a look at what the installer wrote.
        with WineSession(build_dir, "demo", display=None if headless else os.environ["DISPLAY"],
                         folder=os.path.join(demo_dir, "session"), keep=True) as session:
            install_dir = session.windows_path("Valdera QX 1.0h")
            installer = session.start_installer()
            if not headless:
                print("demo: the installer is open on your display; choose a package and press INSTALAR")
                installer.wait()
            else:
                shots = watch_install(session, installer, install_dir, demo_dir)
                for look in ("idle", "progress", "extraction"):
                    print(f"demo: screenshot of the {look} look: "
                          f"{shots.get(look, '(not caught: the look passed too quickly)')}")
            print(f"demo: installer exit code {installer.returncode}")
            time.sleep(2)  # the launcher writes its record after the installer has ended
            report(session, install_dir)
        return 0 if installer.returncode == 0 else 1
    finally:
        nginx.terminate()
        try:
            nginx.wait(timeout=10)
        except subprocess.TimeoutExpired:
            nginx.kill()


def watch_install(session, installer, install_dir, demo_dir):
    """Chooses the first package, presses INSTALAR and saves the first screenshot of each look; returns
    {look: file}."""
    window = session.wait_for_window(WINDOW_TITLE, program=installer)
    origin = session.window_geometry(window)[:2]
    time.sleep(1)
    shots = {"idle": window_shot(session, origin).save_png(os.path.join(demo_dir, "look-idle.png"))}
    click(session, origin, FIRST_MARKER)
    time.sleep(0.3)
    click(session, origin, INSTALL_BUTTON)
    for _ in range(FRAME_LIMIT):
        if installer.poll() is not None:
            break
        before = install_phase(install_dir)
        try:
            shot = window_shot(session, origin)
        except subprocess.CalledProcessError:
            break
        # Only a frame taken wholly inside one phase shows that phase's look.
        look = before if before == install_phase(install_dir) else None
        # The extraction look starts before the first file appears: the bar is hidden first.
        if look == "progress" and bar_hidden(shot):
            look = "extraction"
        if look and look not in shots and installer.poll() is None:
            shots[look] = shot.save_png(os.path.join(demo_dir, f"look-{look}.png"))
    installer.wait(timeout=120)
    return shots


UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValderaQX"


def report(session, install_dir):
    """Where the game went, the shortcuts written, the launcher's record and the entry registered with Windows."""
    files = sum(len(f) for _, _, f in os.walk(install_dir)) if os.path.isdir(install_dir) else 0
    print(f"demo: installed into C:\\Valdera QX 1.0h = {install_dir} ({files} files)")
    shortcuts = glob.glob(session.windows_path("users", "*", "Desktop", "*.lnk"))
    shortcuts += glob.glob(session.windows_path("users", "*", "AppData", "Roaming", "Microsoft", "Windows",
                                                "Start Menu", "Programs", "Valdera QX", "*.lnk"))
    for shortcut in sorted(shortcuts):
        print(f"demo: shortcut written: {shortcut}")
    record = os.path.join(install_dir, "Jogar-ran.txt")
    if os.path.exists(record):
        with open(record, encoding="utf-8") as text:
            print("demo: the launcher ran: " + " | ".join(text.read().splitlines()))
    else:
        print("demo: the launcher did not run")
    for hive in ("HKLM", "HKCU"):
        code, out = session.run_program("reg", ["query", f"{hive}\\{UNINSTALL_KEY}"])
        if code == 0:
            print(f"demo: entry registered in Windows' list of installed programs: {hive}\\{UNINSTALL_KEY}")
            for line in out.splitlines():
                name, kind, value = (line.split(None, 2) + ["", ""])[:3]
                if kind.startswith("REG_"):
                    print(f"demo:     {name} = {value}")
            break
    else:
        print("demo: no entry registered in Windows' list of installed programs")
    code, out = session.run_program("uninstaller", ["--list"])
    for line in out.splitlines() if code == 0 else []:
        print(f"demo: Wine's list of installed programs (uninstaller --list): {line.strip()}")


if __name__ == "__main__":
    sys.exit(main())
