"""Runs one Windows program of a build under Wine, in a session of its own, and passes its exit code on:
the CMake emulator of the 64-bit build (BUILD/wine-run).

    python3 -m harness.run BUILD_DIR PROGRAM [ARGUMENTS...]

The program's standard streams are the caller's; its Windows current folder is the caller's folder.
"""

import os
import signal
import sys

from harness.session import WineSession


def main(argv):
    if len(argv) < 2:
        print("usage: python3 -m harness.run BUILD_DIR PROGRAM [ARGUMENTS...]", file=sys.stderr)
        return 64
    build_dir, program, *arguments = argv
    name = os.path.splitext(os.path.basename(program))[0]
    with WineSession(build_dir, name) as session:
        code = session.start_program(program, arguments, stdin=None).wait()
    # A program killed by a signal ends as a shell would report it.
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    # Ended from outside with SIGTERM, the session still stops its programs, server and display and
    # removes its folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    sys.exit(main(sys.argv[1:]))
