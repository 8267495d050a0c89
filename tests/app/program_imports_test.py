"""The programs the player runs import, at load time, only the system's known DLLs and start at the entry
that limits the library search (cmake/check_imports.py, which the build runs after linking each of them);
and the check sees a program that does not: the session probe, a test program linked plainly.

    python3 program_imports_test.py OBJDUMP NM BUILD_DIR PROBE
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))

import check_imports  # noqa: E402

OBJDUMP, NM, BUILD_DIR, PROBE = sys.argv[1:5]


class ProgramImports(unittest.TestCase):
    def test_programs(self):
        cases = [
            # (program, what the check finds)
            (os.path.join(BUILD_DIR, "valdera-installer.exe"), []),
            (os.path.join(BUILD_DIR, "uninstaller", "Desinstalar.exe"), []),
            (os.path.join(BUILD_DIR, "tests", "e2e", "valdera-installer-https.exe"), []),
            (PROBE, ["imports CRYPT32.dll at load time", "ValderaProgramStart"]),
        ]
        for program, expected in cases:
            with self.subTest(os.path.basename(program)):
                found = check_imports.faults(program, OBJDUMP, NM)
                if not expected:
                    self.assertEqual(found, [])
                for words in expected:
                    self.assertTrue(any(words in fault for fault in found), (words, found))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
