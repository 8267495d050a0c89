#!/usr/bin/env python3
"""The whole job for real: the sample packages served by nginx on loopback, the installer under Wine.

With a display ($DISPLAY) the installer opens there and the player clicks. Without one it runs on a
private Xvfb display and is driven with xdotool: the first package (the largest) is chosen, INSTALAR pressed, and
screenshots of the idle, progress and extraction looks are saved. At the end the script prints where
the game was installed, the shortcut written and the launcher's record, then stops what it started.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
SCREEN = (1280, 800)
# Client points of the window's controls (96 DPI).
FIRST_MARKER = (469, 89)
INSTALL_BUTTON = (533, 196)


def server_url(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("VALDERA_SERVER_URL:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("demo: VALDERA_SERVER_URL not found in the build's cache")


def start_nginx(demo_dir, packages, host, port):
    """nginx in the foreground, on loopback only; the packages are sent slowly enough to watch the bar."""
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
    raise SystemExit("demo: nginx did not answer")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise SystemExit("demo: Xvfb did not start")
    return xvfb, f":{number}"


def xdotool(env, *args):
    return subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True, text=True).stdout.strip()


def find_window(env, installer, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool(env, "search", "--onlyvisible", "--name", "^Form1$").split()
        if found:
            return found[0]
        if installer.poll() is not None:
            raise SystemExit(f"demo: the installer ended (exit code {installer.returncode}) before its window showed")
        time.sleep(0.2)
    raise SystemExit("demo: the installer's window did not appear")


def window_origin(env, window):
    values = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell", window).splitlines())
    return int(values["X"]), int(values["Y"])


def screenshot(env, path, origin):
    subprocess.run(["import", "-window", "root", "-crop", f"621x230+{origin[0]}+{origin[1]}", "+repage", path],
                   env=env, check=True)


# A point inside the progress bar (client coordinates): the bar's white or blue while it shows, the dark
# background band once the extraction look has hidden it.
BAR_PROBE = (20, 195)


def bar_hidden(path):
    out = subprocess.run(["convert", path, "-crop", f"1x1+{BAR_PROBE[0]}+{BAR_PROBE[1]}", "-depth", "8", "rgb:-"],
                         capture_output=True).stdout
    return len(out) == 3 and max(out) < 150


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


def click(env, origin, point):
    xdotool(env, "mousemove", origin[0] + point[0], origin[1] + point[1])
    time.sleep(0.2)
    xdotool(env, "click", "1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    demo_dir = os.path.join(os.path.dirname(build_dir), "demo")
    os.makedirs(os.path.join(demo_dir, "home", "Desktop"), exist_ok=True)
    packages = os.path.join(build_dir, "packages")

    url = urllib.parse.urlsplit(server_url(build_dir))
    host, port = url.hostname, url.port or 80
    if host not in ("127.0.0.1", "localhost"):
        raise SystemExit(f"demo: the build's server is {host}; the demo serves on loopback only")

    prefix = os.path.join(demo_dir, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, HOME=os.path.join(demo_dir, "home"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64")
    headless = not os.environ.get("DISPLAY")
    started = []
    try:
        started.append(start_nginx(demo_dir, packages, host, port))
        print(f"demo: serving {packages} at http://{host}:{port}/ (nginx, rate-limited so the bar can be seen)")
        if headless:
            xvfb, env["DISPLAY"] = start_xvfb()
            started.append(xvfb)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            print("demo: preparing the Wine prefix (once, about 20 s)")
            subprocess.run([WINE, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=env)
        install_dir = os.path.join(prefix, "drive_c", "Valdera QX 1.0h")
        shutil.rmtree(install_dir, ignore_errors=True)

        installer = subprocess.Popen([WINE, os.path.join(build_dir, "valdera-installer.exe")], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(installer)
        if not headless:
            print("demo: the installer is open on your display; choose a package and press INSTALAR")
            installer.wait()
        else:
            window = find_window(env, installer)
            origin = window_origin(env, window)
            time.sleep(1)
            shots = {}
            first = os.path.join(demo_dir, "look-idle.png")
            screenshot(env, first, origin)
            shots["idle"] = first
            click(env, origin, FIRST_MARKER)
            time.sleep(0.3)
            click(env, origin, INSTALL_BUTTON)
            frame = 0
            while installer.poll() is None and frame < 2000:
                path = os.path.join(demo_dir, f"frame-{frame}.png")
                before = install_phase(install_dir)
                try:
                    screenshot(env, path, origin)
                except subprocess.CalledProcessError:
                    break
                # Only a frame taken wholly inside one phase shows that phase's look.
                look = before if before == install_phase(install_dir) else None
                # The extraction look starts before the first file appears: the bar is hidden first.
                if look == "progress" and bar_hidden(path):
                    look = "extraction"
                if look and look not in shots and installer.poll() is None:
                    final = os.path.join(demo_dir, f"look-{look}.png")
                    os.replace(path, final)
                    shots[look] = final
                elif os.path.exists(path):
                    os.remove(path)
                frame += 1
            installer.wait(timeout=120)
            for look in ("idle", "progress", "extraction"):
                print(f"demo: screenshot of the {look} look: {shots.get(look, '(not caught: the look passed too quickly)')}")
        print(f"demo: installer exit code {installer.returncode}")
        time.sleep(2)  # the launcher writes its record after the installer has ended
        files = sum(len(f) for _, _, f in os.walk(install_dir)) if os.path.isdir(install_dir) else 0
        print(f"demo: installed into C:\\Valdera QX 1.0h = {install_dir} ({files} files)")
        desktop = os.path.join(demo_dir, "home", "Desktop")
        for name in sorted(os.listdir(desktop)):
            if name.endswith(".lnk"):
                print(f"demo: shortcut written: {os.path.join(desktop, name)}")
        record = os.path.join(install_dir, "Jogar-ran.txt")
        if os.path.exists(record):
            with open(record, encoding="utf-8") as text:
                print("demo: the launcher ran: " + " | ".join(text.read().splitlines()))
        else:
            print("demo: the launcher did not run")
        return 0 if installer.returncode == 0 else 1
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    sys.exit(main())
