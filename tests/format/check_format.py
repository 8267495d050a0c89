"""The project's own C and C++ sources are as clang-format writes them (.clang-format at the root): one check
over the tree, which names every file that differs.

    check_format.py SOURCE_DIR [CLANG_FORMAT]

Generated files live in build folders, which are not looked at, and nothing vendored lives in the tree."""

import os
import re
import subprocess
import sys

FOLDERS = ["app", "base", "bench", "core", "install", "resources", "tests", "tools", "ui"]
SUFFIXES = (".c", ".cpp", ".h")
# clang-format --dry-run names each place it would change as "FILE:LINE:COLUMN: error: ...".
DIFFERENCE = re.compile(r"^(.+?):\d+:\d+: (?:error|warning): ", re.MULTILINE)


def sources(root):
    for folder in FOLDERS:
        for parent, folders, files in os.walk(os.path.join(root, folder)):
            folders[:] = sorted(name for name in folders if name != "build" and not name.startswith("."))
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(parent, name), root)


def main():
    root = os.path.abspath(sys.argv[1])
    tool = sys.argv[2] if len(sys.argv) > 2 else "clang-format"
    files = list(sources(root))
    if not files:
        print("check_format: no C or C++ sources under " + root)
        return 1
    try:
        run = subprocess.run([tool, "--dry-run", "--Werror", "--style=file", *files], cwd=root,
                             capture_output=True, text=True)
    except FileNotFoundError:
        print("check_format: %s is not installed (scripts/setup installs it)" % tool)
        return 1
    differing = sorted(set(DIFFERENCE.findall(run.stderr)))
    if run.returncode != 0 and not differing:
        print("check_format: %s failed:\n%s" % (tool, run.stderr))
        return 1
    if differing:
        print("%d of %d files differ from what clang-format writes; run clang-format -i on them:"
              % (len(differing), len(files)))
        for name in differing:
            print("  " + name)
        return 1
    print("%d files are as clang-format writes them" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
