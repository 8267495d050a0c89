"""The one harness that runs the installer's Windows programs under Wine on an X display. The tests of the
real program (tests/app, tests/e2e), the Windows test programs CTest runs (through BUILD/wine-run), the demo
(scripts/demo) and the install benchmark (bench/install) all get their display and Wine session here, and
nothing else starts either.

What it owns, by file:
- session.py: the Wine session: a private Xvfb display (no network port) and its keymap, the build's
  template prefix and each session's copy of it, the session's wineserver, the programs started in it, X
  input and screenshots. Everything it starts it stops by process id.
- run.py: the CMake emulator: one Windows program in a session of its own, its exit code passed on.
- session_probe.cpp, session_probe.py: the probe program that looks at the installer from inside a
  session, and its Python side.
- session_test.py: the base class of the tests of the real program.
- command_line.py: the command line of those tests.
- image.py: screenshots and PNG pictures as pixels.

Importing it needs the tests folder on the module path (CTest sets PYTHONPATH; scripts add it themselves).
"""
