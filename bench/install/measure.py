#!/usr/bin/env python3
"""The rounds of the install benchmark (bench/install/run starts the server and builds what it needs).

Each round: a fresh Wine session (own Xvfb and prefix copy) runs the installer; once its window shows,
window_ping starts pinging it; INSTALAR is pressed with xdotool and the time runs to the end of the
process. Meanwhile the Wine process's /proc status is sampled for its peak resident set (VmHWM), and
window_ping tells when each phase began: transfer, verify (the signature), extract, finish. Then, in
the same round:
- the Wine ceiling: two plain Win32 probes, none of the installer's code, under the same Wine: one
  receives the package over Winsock into a file (with 1 MiB reads, and for the record with 32 KiB reads),
  the other creates the package's files with their sizes (folders made as it goes, 1 MiB writes, times
  set, closed); each times its own work, so Wine's start is not counted;
- the native peer, on the same disk: curl -o of the same URL into a fresh folder and bsdtar -xf of it into
  another, their times added;
- the installer again, over HTTPS: a link of it whose server address is https://localhost on the same nginx
  with TLS, in a session whose machine root store holds the run's throwaway root.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.session import WineSession  # noqa: E402
from harness.session_test import window_title  # noqa: E402
from rounds import Rounds  # noqa: E402

INSTALL_BUTTON = (533, 196)  # client point of INSTALAR at 96 DPI
INSTALL_FOLDER = "Valdera QX 1.0h"
ARCHIVE = "Cliente.zip"
INSTALL_LIMIT = 900  # seconds: a round that takes longer is a failure, not a figure
SAMPLE_INTERVAL = 0.02
# The phases window_ping tells apart, in their order; one it never saw (a step too short for its look every
# 5 ms) is printed as lasting 0 s with no unanswered ping of its own.
PHASES = ("start", "transfer", "verify", "extract", "finish")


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


def run_installer(build, round_number, probe, entries, program=None, trust=None):
    """One installer round: a dict of its figures. `program`: another link of the installer; `trust`:
    (session_probe, root certificate in DER) to add to the session's machine root store first."""
    with WineSession(build, f"bench-install-{round_number}{'-tls' if trust else ''}") as session:
        folder = session.windows_path(INSTALL_FOLDER)
        if trust:
            session_probe, root = trust
            shutil.copyfile(root, session.windows_path("root.der"))
            code, _ = session.run_program(session_probe, ["trust-root", "C:\\root.der"])
            if code != 0:
                raise SystemExit(f"bench install: session_probe trust-root ended with {code}")
        installer = session.start_installer(program=program)
        window = session.wait_for_window(window_title(build), program=installer)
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

    starts.sort(key=lambda start: (start[0], PHASES.index(start[1])))
    durations = dict.fromkeys(PHASES, 0.0)
    for index, (start, phase) in enumerate(starts):
        stop = starts[index + 1][0] if index + 1 < len(starts) else (ended - pinging_at) * 1000
        durations[phase] = (stop - start) / 1000
    phase_unserved = {phase: phase_unserved.get(phase, 0.0) for phase in PHASES}
    return dict(seconds=ended - pressed_at, waits=waits, peak_kb=sampler.peak_kb, idle_kb=idle_kb, cpu=sampler.cpu,
                unserved=unserved, phase_unserved=phase_unserved, durations=durations)


def probe_seconds(session, exe, args):
    """Runs one probe in the session; the seconds it measured itself."""
    code, out = session.run_program(exe, args, timeout=INSTALL_LIMIT)
    values = dict(word.split("=", 1) for word in out.split() if "=" in word)
    if code != 0 or "seconds" not in values:
        raise SystemExit(f"bench install: {os.path.basename(exe)} failed with {code}: {out!r}")
    return float(values["seconds"])


def run_ceiling(build, round_number, probes, url, file_list):
    """The Wine ceiling of one round: (receive seconds with 1 MiB reads, with 32 KiB reads, file seconds,
    seconds of the system's SHA-256 over the received package)."""
    address = urllib.parse.urlsplit(url)
    with WineSession(build, f"bench-ceiling-{round_number}") as session:
        shutil.copy(file_list, session.windows_path("files.txt"))
        receive = {}
        for read_size in (1 << 20, 1 << 15):
            receive[read_size] = probe_seconds(session, probes["receive"], [
                address.hostname, str(address.port), address.path, "C:\\" + ARCHIVE, str(read_size)])
            if read_size == 1 << 15:
                hashing = probe_seconds(session, probes["hash"], ["C:\\" + ARCHIVE])
            os.remove(session.windows_path(ARCHIVE))
        files = probe_seconds(session, probes["files"], ["C:\\files.txt", "C:\\" + INSTALL_FOLDER])
    return receive[1 << 20], receive[1 << 15], files, hashing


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
    parser.add_argument("--receive-probe", required=True)
    parser.add_argument("--file-probe", required=True)
    parser.add_argument("--hash-probe", required=True)
    parser.add_argument("--https-installer", required=True)
    parser.add_argument("--session-probe", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    probes = {"receive": args.receive_probe, "files": args.file_probe, "hash": args.hash_probe}

    archive_bytes = os.path.getsize(args.package)
    with zipfile.ZipFile(args.package) as package:
        files = [info for info in package.infolist() if not info.is_dir()]
    entries = len(files)
    file_list = os.path.join(args.work, "files.txt")
    with open(file_list, "w", encoding="utf-8") as out:
        for info in files:
            out.write(f"{info.file_size} {info.filename.replace('/', chr(92))}\n")
    print(f"install: {archive_bytes / 1048576:.0f} MB package of {entries} files from {args.url}, "
          f"{args.rounds} rounds")

    ours, tls_ours, peers, ceilings, results = Rounds(), Rounds(), Rounds(), Rounds(), []
    receives, small_receives, file_makes, hashes = Rounds(), Rounds(), Rounds(), Rounds()
    for round_number in range(1, args.rounds + 1):
        subprocess.run(["sync"], check=True)
        result = run_installer(args.build, round_number, args.probe, entries)
        subprocess.run(["sync"], check=True)
        tls_result = run_installer(args.build, round_number, args.probe, entries, program=args.https_installer,
                                   trust=(args.session_probe, args.root))
        subprocess.run(["sync"], check=True)
        receive_s, small_receive_s, files_s, hash_s = run_ceiling(args.build, round_number, probes, args.url, file_list)
        curl_s, bsdtar_s = run_peer(args.work, args.url, archive_bytes)
        ours.add(result["seconds"], result["cpu"], result["peak_kb"])
        tls_ours.add(tls_result["seconds"], tls_result["cpu"], tls_result["peak_kb"])
        peers.add(curl_s + bsdtar_s)
        receives.add(receive_s)
        small_receives.add(small_receive_s)
        file_makes.add(files_s)
        hashes.add(hash_s)
        results += [result, tls_result]
        phases = " ".join(f"{p} {d:.2f} s" for p, d in result["durations"].items())
        unserved = " ".join(f"{p} {u:.0f}" for p, u in result["phase_unserved"].items())
        print(f"round {round_number}: installer {result['seconds']:.2f} s (cpu {result['cpu']:.2f} s; {phases})")
        print(f"         wine ceiling: receive {receive_s:.2f} s (32 KiB reads {small_receive_s:.2f} s) + files "
              f"{files_s:.2f} s = {receive_s + files_s:.2f} s; system SHA-256 of the package {hash_s:.2f} s; "
              f"curl {curl_s:.2f} s + bsdtar {bsdtar_s:.2f} s = {curl_s + bsdtar_s:.2f} s")
        print(f"         longest unanswered ping {result['unserved']:.0f} ms (by phase, ms: {unserved}); "
              f"peak rss {result['peak_kb'] / 1024:.1f} MB (idle window {result['idle_kb'] / 1024:.1f} MB)")
        print(f"         longest waits, from the press: {'; '.join(result['waits'])}")
        tls_phases = " ".join(f"{p} {d:.2f} s" for p, d in tls_result["durations"].items())
        print(f"         over HTTPS: installer {tls_result['seconds']:.2f} s (cpu {tls_result['cpu']:.2f} s; "
              f"{tls_phases}); longest unanswered ping {tls_result['unserved']:.0f} ms; "
              f"peak rss {tls_result['peak_kb'] / 1024:.1f} MB", flush=True)

    our_median, peer_median = ours.median(), peers.median()
    ceiling = receives.median() + file_makes.median()
    unserved = max(r["unserved"] for r in results)
    plain_results = results[0::2]
    phases = " ".join(f"{p} {statistics.median(r['durations'][p] for r in plain_results):.2f} s" for p in PHASES)
    phase_unserved = " ".join(f"{p} {max(r['phase_unserved'][p] for r in results):.0f}" for p in PHASES)
    print(f"median phases: {phases}; longest unanswered ping by phase over all rounds, ms: {phase_unserved}")
    print(f"median: installer {our_median:.2f} s; wine ceiling {ceiling:.2f} s (receive {receives.median():.2f} s, "
          f"32 KiB reads {small_receives.median():.2f} s; files {file_makes.median():.2f} s); "
          f"curl + bsdtar {peer_median:.2f} s; "
          f"median longest unanswered ping {statistics.median(r['unserved'] for r in plain_results):.0f} ms")
    print(f"median over HTTPS: installer {tls_ours.median():.2f} s (cpu {tls_ours.median_cpu():.2f} s) against "
          f"{our_median:.2f} s (cpu {ours.median_cpu():.2f} s) over plain HTTP")
    # Nothing is extracted before the whole package is hashed, so the hash and the files follow each other.
    floor = max(receives.median(), hashes.median()) + file_makes.median()
    print(f"wine floor with the package check: max(receive, system SHA-256 {hashes.median():.2f} s) + files = "
          f"{floor:.2f} s; installer / floor = {our_median / floor:.2f}")
    print(f"install time_vs_wine_ceiling={our_median / ceiling:.2f} time_vs_curl_plus_bsdtar={our_median / peer_median:.2f} "
          f"tls_time_vs_plain={tls_ours.median() / our_median:.2f} max_unserved_ms={unserved:.0f} "
          f"peak_rss_mb={max(ours.peak_mb(), tls_ours.peak_mb()):.1f}")


if __name__ == "__main__":
    main()
