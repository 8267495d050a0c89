"""Refuses a Windows program that Windows could make load a planted library, as the build links it:

- every library it imports at load time must be one of the system's known DLLs on every Windows it runs on
  (Vista to 10), which Windows maps from the system folder whatever lies beside the program; any other import
  must be delayed (cmake/DelayLoad.cmake), so that it is loaded from the system folder on its first call;
- its entry point must be ValderaProgramStart (base/program_start.cpp), which limits the search to the
  system folder before the C runtime or any code of ours runs.

    python3 check_imports.py OBJDUMP NM PROGRAM...

Reads what objdump -p and nm print. Prints one line per fault and ends with 1 when there is one.
"""

import re
import subprocess
import sys

# Known DLLs on every Windows from Vista to 10 (the KnownDLLs key of each), in lower case. ntdll is mapped
# into every process before anything is searched.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll",
    "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "psapi.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll",
    "ws2_32.dll",
}
ENTRY = "ValderaProgramStart"


def load_time_imports(objdump_p):
    """The DLL names of the import directory (not the delayed one)."""
    names = []
    in_imports = False
    for line in objdump_p.splitlines():
        if line.startswith("The Import Tables"):
            in_imports = True
        elif in_imports and line and not line[0].isspace():
            in_imports = False
        elif in_imports:
            match = re.match(r"\s*DLL Name: (\S+)", line)
            if match:
                names.append(match.group(1))
    return names


def entry_faults(program, objdump, nm):
    header = subprocess.run([objdump, "-f", program], capture_output=True, text=True, check=True).stdout
    start = re.search(r"start address 0x([0-9a-fA-F]+)", header)
    symbols = subprocess.run([nm, program], capture_output=True, text=True, check=True).stdout
    # 32-bit C names carry a leading underscore.
    entry = re.search(r"^([0-9a-fA-F]+) T _?" + ENTRY + "$", symbols, re.MULTILINE)
    if not start or not entry:
        return [f"{program}: cannot tell its entry point ({ENTRY} not found)"]
    if int(start.group(1), 16) != int(entry.group(1), 16):
        return [f"{program}: the entry point is not {ENTRY}: libraries may be searched for before it runs"]
    return []


def faults(program, objdump, nm):
    listing = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
    found = [f"{program}: imports {name} at load time, which Windows may look for beside the program first: "
             f"delay it (cmake/DelayLoad.cmake)"
             for name in load_time_imports(listing) if name.lower() not in KNOWN_DLLS]
    return found + entry_faults(program, objdump, nm)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    objdump, nm, *programs = argv
    found = [fault for program in programs for fault in faults(program, objdump, nm)]
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
