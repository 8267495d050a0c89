#!/usr/bin/env python3
"""Times the extraction tools on both packages, alternating them round by round, each into a fresh
folder; prints medians, MB/s of output and peak RSS, then the summary line. On the deflated package our
reader also runs as built with a 1 ms delay before each close; close_cost_s is its median minus the
median without the delay."""
import argparse
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from rounds import Rounds  # noqa: E402


def output_bytes(package):
    with zipfile.ZipFile(package) as archive:
        return sum(info.file_size for info in archive.infolist())


def run_once(command, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["sync"], check=True)
    rss_file = folder + ".rss"
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-o", rss_file, "-f", "%M %U %S"] + command, check=True,
                   stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(rss_file) as f:
        rss_kb, user, system = f.read().split()[-3:]
    os.remove(rss_file)
    return seconds, int(rss_kb), float(user) + float(system)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--delayed-build", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--deflated", required=True)
    parser.add_argument("--stored", required=True)
    args = parser.parse_args()

    ours = os.path.join(args.build, "tools", "valdera-unzip")
    work = os.path.join(args.build, "work")
    tools = {
        "valdera-unzip": lambda package, folder: [ours, package, folder],
        "bsdtar": lambda package, folder: ["bsdtar", "-xf", package, "-C", folder],
        "unzip": lambda package, folder: ["unzip", "-q", "-o", package, "-d", folder],
    }
    delayed = os.path.join(args.delayed_build, "tools", "valdera-unzip")
    ceiling_command = [os.path.join(args.build, "zip-ceiling"), args.deflated, "1"]
    ceilings = Rounds()
    results = {}
    for variant, package in [("deflated", args.deflated), ("stored", args.stored)]:
        size = output_bytes(package)
        print(f"{variant}: {os.path.getsize(package) / 1e6:.0f} MB archive, {size / 1e6:.0f} MB out")
        contestants = dict(tools)
        if variant == "deflated":
            contestants["+1ms per close"] = lambda package, folder: [delayed, package, folder]
        rounds = {name: Rounds() for name in contestants}
        for round_number in range(args.rounds):
            order = (list(contestants)[round_number % len(contestants):] +
                     list(contestants)[:round_number % len(contestants)])
            for name in order:
                folder = os.path.join(work, name.replace(" ", "_").replace("+", ""))
                seconds, rss_kb, cpu_seconds = run_once(contestants[name](package, folder), folder)
                rounds[name].add(seconds, cpu_seconds, rss_kb)
            if variant == "deflated":
                # The ceiling takes its turn in every round, so that it meets the same machine load.
                ceilings.add(float(subprocess.run(ceiling_command, check=True, capture_output=True,
                                                  text=True).stdout))
        for name, figures in rounds.items():
            median = figures.median()
            results[(variant, name)] = figures
            print(f"  {name:14s} median {median:6.3f} s  {size / 1e6 / median:7.1f} MB/s  "
                  f"cpu {figures.median_cpu():6.3f} s  peak RSS {figures.peak_mb():5.1f} MB   "
                  f"(runs: {figures.runs()})")
    shutil.rmtree(work, ignore_errors=True)

    ceiling = ceilings.median()
    size = output_bytes(args.deflated)
    print(f"ceiling (raw inflate + crc32 in memory, one core, deflated): median {ceiling:.3f} s  "
          f"{size / 1e6 / ceiling:.1f} MB/s   (runs: {ceilings.runs()})")

    ours_deflated = results[("deflated", "valdera-unzip")]
    ours_stored = results[("stored", "valdera-unzip")]
    close_cost = results[("deflated", "+1ms per close")].median() - ours_deflated.median()
    print("extract"
          f" speedup_vs_bsdtar_deflated={results[('deflated', 'bsdtar')].median() / ours_deflated.median():.2f}"
          f" speedup_vs_bsdtar_stored={results[('stored', 'bsdtar')].median() / ours_stored.median():.2f}"
          f" speedup_vs_unzip_deflated={results[('deflated', 'unzip')].median() / ours_deflated.median():.2f}"
          f" time_vs_ceiling={ours_deflated.median() / ceiling:.2f}"
          f" peak_rss_mb={max(ours_deflated.peak_mb(), ours_stored.peak_mb()):.1f}"
          f" close_cost_s={close_cost:.2f}")


if __name__ == "__main__":
    main()
