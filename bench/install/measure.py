#!/usr/bin/env python3
"""The rounds of the install benchmark (bench/install/run starts the server and builds what it needs).

Each round: a fresh Wine session (own Xvfb and prefix copy) runs the installer; once its window shows,
window_ping starts pinging it; INSTALAR is pressed with xdotool and the time runs to the end of the
process. Meanwhile the Wine process's /proc status is sampled for its peak resident set (VmHWM), and
window_ping tells when each phase began: transfer, verify (the digest), extract, finish. Then the peer,
on the same disk: curl -o of the same URL into a fresh folder and bsdtar -xf of it into another, their
times added.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.session import WineSession  # noqa: E402
from harness.session_test import WINDOW_TITLE  # noqa: E402
from rounds import Rounds  # noqa: E402

INSTALL_BUTTON = (533, 196)  # client point of INSTALAR at 96 DPI
INSTALL_FOLDER = "Valdera QX 1.0h"
ARCHIVE = "Cliente.zip"
INSTALL_LIMIT = 900  # seconds: a round that takes longer is a failure, not a figure
SAMPLE_INTERVAL = 0.02


def proc_status(pid):
    """(VmHWM kB, cpu seconds) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
        with open(f"/proc/{pid}/stat") as stat:
            ticks = stat.read().rsplit(")", 1)[1].split()
        cpu = (int(ticks[11]) + int(ticks[12])) / os.sysconf("SC_CLK_TCK")
        return int(fields["VmHWM"].split()[0]), cpu
    except (OSError, KeyError, ValueError, IndexError):
        return None


class Sampler(threading.Thread):
    """Samples the installer process until it ends."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak_kb, self.cpu = 0, 0.0
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            status = proc_status(self.pid)
            if status is None:
                break
            self.peak_kb = max(self.peak_kb, status[0])
            self.cpu = status[1]
            time.sleep(SAMPLE_INTERVAL)


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def run_installer(build, round_number, probe, entries):
    """One installer round: a dict of its figures."""
    with WineSession(build, f"bench-install-{round_number}") as session:
        folder = session.windows_path(INSTALL_FOLDER)
        installer = session.start_installer()
        window = session.wait_for_window(WINDOW_TITLE, program=installer)
        left, top, _, _ = session.window_geometry(window)
        if "valdera-installer" not in command_line(installer.pid):
            raise SystemExit(f"bench install: process {installer.pid} is not the installer: "
                             f"{command_line(installer.pid)!r}")
        pinger = session.start_program(probe, ["C:\\" + INSTALL_FOLDER],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if pinger.stdout.readline().strip() != "pinging":
            raise SystemExit("bench install: window_ping did not find the window")
        pinging_at = time.monotonic()
        sampler = Sampler(installer.pid)
        sampler.start()
        time.sleep(1.0)  # the idle window, for the resident set before the job
        idle_kb = sampler.peak_kb

        pressed_at = time.monotonic()
        session.click(left + INSTALL_BUTTON[0], top + INSTALL_BUTTON[1])
        code = session.wait_for_exit(installer, timeout=INSTALL_LIMIT)
        ended = time.monotonic()
        if code is None:
            raise SystemExit(f"bench install: the installer did not end within {INSTALL_LIMIT} s")
        sampler.done.set()
        sampler.join()
        pings = pinger.communicate(timeout=60)[0]

        # The launcher was started just before the end and writes its record on its own time.
        launched = session.wait_until(lambda: os.path.exists(os.path.join(folder, "Jogar-ran.txt")), timeout=20)
        extracted = sum(len(files) for _, _, files in os.walk(folder))
        if code != 0 or os.path.exists(os.path.join(folder, ARCHIVE)) or extracted < entries or not launched:
            raise SystemExit(f"bench install: round {round_number} failed: exit code {code}, {extracted} files "
                             f"of {entries}, launcher {'ran' if launched else 'did not run'}")

    unserved, phase_unserved, starts, waits = None, {}, [], []
    for line in pings.splitlines():
        words = line.split()
        values = dict(word.split("=", 1) for word in words if "=" in word)
        if words and words[0] == "overall":
            unserved = float(values["max_ms"])
        elif words and words[0] == "phase":
            phase_unserved[words[1]] = float(values["max_ms"])
            # The start phase runs from the press; the others from when window_ping first saw them.
            at = (pressed_at - pinging_at) * 1000 if words[1] == "start" else float(values["from_ms"])
            starts.append((at, words[1]))
        elif words and words[0] == "wait":
            at = float(values["at_ms"]) - (pressed_at - pinging_at) * 1000
            waits.append(f"{values['ms']} ms at {at / 1000:.2f} s ({values['phases']})")
    if unserved is None:
        raise SystemExit(f"bench install: window_ping gave no figures: {pings!r}")

    starts.sort()
    durations = {}
    for index, (start, phase) in enumerate(starts):
        stop = starts[index + 1][0] if index + 1 < len(starts) else (ended - pinging_at) * 1000
        durations[phase] = (stop - start) / 1000
    return dict(seconds=ended - pressed_at, waits=waits, peak_kb=sampler.peak_kb, idle_kb=idle_kb, cpu=sampler.cpu,
                unserved=unserved, phase_unserved=phase_unserved, durations=durations)


def run_peer(work, url, archive_bytes):
    peer = os.path.join(work, "peer")
    shutil.rmtree(peer, ignore_errors=True)
    os.makedirs(os.path.join(peer, "out"))
    archive = os.path.join(peer, ARCHIVE)
    subprocess.run(["sync"], check=True)
    start = time.monotonic()
    subprocess.run(["curl", "-s", "-f", "-o", archive, url], check=True)
    fetched = time.monotonic()
    subprocess.run(["bsdtar", "-xf", archive, "-C", os.path.join(peer, "out")], check=True)
    extracted = time.monotonic()
    if os.path.getsize(archive) != archive_bytes:
        raise SystemExit("bench install: curl fetched a short archive")
    shutil.rmtree(peer)
    return fetched - start, extracted - fetched


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--probe", required=True)
    args = parser.parse_args()

    archive_bytes = os.path.getsize(args.package)
    with zipfile.ZipFile(args.package) as package:
        entries = sum(1 for info in package.infolist() if not info.is_dir())
    print(f"install: {archive_bytes / 1048576:.0f} MB package of {entries} files from {args.url}, "
          f"{args.rounds} rounds")

    ours, peers, results = Rounds(), Rounds(), []
    for round_number in range(1, args.rounds + 1):
        subprocess.run(["sync"], check=True)
        result = run_installer(args.build, round_number, args.probe, entries)
        curl_s, bsdtar_s = run_peer(args.work, args.url, archive_bytes)
        ours.add(result["seconds"], result["cpu"], result["peak_kb"])
        peers.add(curl_s + bsdtar_s)
        results.append(result)
        phases = " ".join(f"{p} {d:.2f} s" for p, d in result["durations"].items())
        unserved = " ".join(f"{p} {u:.0f}" for p, u in result["phase_unserved"].items())
        print(f"round {round_number}: installer {result['seconds']:.2f} s (cpu {result['cpu']:.2f} s; {phases}), "
              f"curl {curl_s:.2f} s + bsdtar {bsdtar_s:.2f} s = {curl_s + bsdtar_s:.2f} s")
        print(f"         longest unanswered ping {result['unserved']:.0f} ms (by phase, ms: {unserved}); "
              f"peak rss {result['peak_kb'] / 1024:.1f} MB (idle window {result['idle_kb'] / 1024:.1f} MB)")
        print(f"         longest waits, from the press: {'; '.join(result['waits'])}", flush=True)

    our_median, peer_median = ours.median(), peers.median()
    unserved = max(r["unserved"] for r in results)
    print(f"median: installer {our_median:.2f} s, curl + bsdtar {peer_median:.2f} s; "
          f"median longest unanswered ping {statistics.median(r['unserved'] for r in results):.0f} ms")
    print(f"install time_vs_curl_plus_bsdtar={our_median / peer_median:.2f} max_unserved_ms={unserved:.0f} "
          f"peak_rss_mb={ours.peak_mb():.1f}")


if __name__ == "__main__":
    main()
