"""The installer's window driven by the keyboard and read by a screen reader, under Wine: the focus mark at
96, 144 and 192 DPI, what an MSAA client in another process reads and is told, and Alterar by the keyboard.
The install itself by the keyboard is tests/e2e/keyboard_install_e2e.py's."""

import os
import subprocess
import tempfile

from harness import command_line
from harness.session_test import SessionTest
from window_look import HOVER_PAIRS, IDLE, Look

ARGS = command_line.arguments()
DEFAULT_FOLDER = "C:\\Valdera QX 1.0h"
BACKGROUND = (150, 110)  # a plain part of the artwork, away from every control
FOLDER_BOX = "Pasta de instalação"
PACKAGE_LABELS = ["Com Som (290MB)", "Sem Som (130MB)", "Versão Lite (Sem Efeitos)"]

# MSAA roles and states (oleacc.h).
ROLE_TEXT, ROLE_PUSHBUTTON, ROLE_RADIOBUTTON = 0x2A, 0x2B, 0x2D
FOCUSED, CHECKED, FOCUSABLE = 0x4, 0x10, 0x100000

# Each drawn stop after so many Tabs from start: its focus picture and the mark's box, 96-DPI pixels.
STOPS = {
    "package": (1, None, (456, 78, 159, 22)),
    "folder": (3, "Image5", (346, 180, 87, 28)),
    "install": (4, "Image7", (460, 170, 156, 50)),
    "close": (5, "Image3", (580, 6, 33, 29)),
}
# The mark's colours: the system's window text and window colours of a fresh prefix.
MARK_COLOURS = {(0, 0, 0), (255, 255, 255)}


def parse_accessible(out):
    """session_probe accessible's lines as dicts: role, state, box (screen), name, value, action."""
    parts = []
    for line in out.splitlines():
        head, _, texts = line.partition(' "')
        role, state, left, top, width, height = head.split()
        name, value, action = ('"' + texts).split('" "')
        parts.append(dict(role=int(role), state=int(state, 16), box=(int(left), int(top), int(width), int(height)),
                          name=name[1:], value=value, action=action[:-1]))
    return parts


class Keyboard(SessionTest):
    SESSION_NAME = "keyboard"

    def keys(self, *names):
        # Keys go to the window under the pointer (the private display has no window manager to give the
        # focus): the pointer rests on the background, where it moves nothing.
        self.move(*BACKGROUND)
        self.session.key(*names)

    def readers_see(self):
        return parse_accessible(self.probe._run("accessible"))

    def focused(self):
        return [p["name"] for p in self.readers_see() if p["state"] & FOCUSED]

    def wait_for_focus(self, name):
        focused = self.session.wait_until(lambda: self.focused() == [name] and [name], timeout=10)
        self.assertEqual(focused or self.focused(), [name])

    def test_focus_mark_at_each_dpi(self):
        def set_dpi(dpi):
            code, _ = self.session.run_program("reg", ["add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                                                       "REG_DWORD", "/d", str(dpi), "/f"])
            self.assertEqual(code, 0)

        self.addCleanup(set_dpi, 96)
        for dpi in (96, 144, 192):
            with self.subTest(dpi=dpi):
                set_dpi(dpi)
                try:
                    self.check_focus_marks(dpi)
                finally:
                    self.session.stop_program(self.installer)

    def check_focus_marks(self, dpi):
        left, top, width, height = self.start_installer()

        def at_dpi(value):
            """A 96-DPI length at the DPI, rounded as the window's MulDiv rounds (halves away from zero)."""
            return (value * dpi + 48) // 96

        def scaled(box):
            """A 96-DPI box at the DPI: its edges are scaled, so boxes that touch still touch."""
            x, y, w, h = box
            return at_dpi(x), at_dpi(y), at_dpi(x + w) - at_dpi(x), at_dpi(y + h) - at_dpi(y)

        self.move(*(at_dpi(v) for v in BACKGROUND))
        idle = self.shot().crop(left, top, width, height)
        if dpi == 192:
            # With the mouse alone the window looks as it always has.
            look = Look(os.path.join(ARGS.source_dir, "resources"), zoom=2)
            differences = Look.differences(look.compose(IDLE), self.shot(), left, top, zoom=2)
            self.assertEqual(differences[:5], [], "the idle look before any key")
        tabs = 0
        for stop, (after, hover, mark) in STOPS.items():
            self.session.key(*["Tab"] * (after - tabs))
            tabs = after
            x, y, w, h = scaled(mark)
            expected = idle if hover is None else None

            def mark_shown():
                shot = self.shot().crop(left, top, width, height)
                edge = {shot.pixel(x + i, y) for i in range(w)} | {shot.pixel(x, y + i) for i in range(h)}
                return shot if edge == MARK_COLOURS else None

            shot = self.session.wait_until(mark_shown, timeout=10)
            self.assertIsNotNone(shot, f"{stop}: a dotted rectangle of the two mark colours at {dpi} DPI")
            if ARGS.screenshots:
                shot.save_png(os.path.join(ARGS.screenshots, f"focus-{stop}-{dpi}dpi.png"))
            # The line is as wide as a dot, the system's focus border (a pixel here) at the DPI.
            line = at_dpi(1)
            self.assertEqual({shot.pixel(x + i, y + line - 1) for i in range(line, w - line)} <= MARK_COLOURS, True,
                             f"{stop}: the line is {line} pixels wide at {dpi} DPI")
            inside = (x + line + 1, y + line + 1)
            if expected is not None:
                self.assertEqual(shot.pixel(*inside), expected.pixel(*inside), f"{stop}: inside the mark, as before")
            else:
                pair = next(p for p in HOVER_PAIRS.values() if p[1] == hover)
                bx, by, bw, bh = scaled(pair[2])
                self.assertNotEqual(shot.crop(bx, by, bw, bh).data, idle.crop(bx, by, bw, bh).data,
                                    f"{stop}: the hover picture shows")
        self.session.key("Escape")
        self.assertIsNotNone(self.session.wait_for_exit(self.installer, timeout=10), "Escape closes")

    def test_readers_find_the_parts_and_hear_of_changes(self):
        left, top, _, _ = self.start_installer()
        parts = self.readers_see()
        self.assertEqual([p["name"] for p in parts],
                         PACKAGE_LABELS + [FOLDER_BOX, "Alterar", "Instalar", "Fechar"])
        self.assertEqual([p["role"] for p in parts], [ROLE_RADIOBUTTON] * 3 + [ROLE_TEXT] + [ROLE_PUSHBUTTON] * 3)
        self.assertEqual([p["state"] & (CHECKED | FOCUSABLE | FOCUSED) for p in parts],
                         [FOCUSABLE | CHECKED] + [FOCUSABLE] * 6, "the first package checked, nothing focused")
        self.assertEqual(parts[3]["value"], DEFAULT_FOLDER)
        self.assertEqual([p["action"] for p in parts], ["Marcar"] * 3 + ["Editar"] + ["Pressionar"] * 3)
        # Boxes on the screen: the close button's is its picture's.
        self.assertEqual(parts[6]["box"], (left + 577, top + 3, 39, 35))

        # A reader in another process is told, as it happens, of the focus and the choice.
        # Its output goes to a file: a pipe could be held open by Wine's helper processes.
        told_file = tempfile.TemporaryFile("w+", encoding="utf-8")
        self.addCleanup(told_file.close)
        events = self.session.start_program(self.probe.exe, ["events"], stdin=subprocess.PIPE, stdout=told_file)
        self.addCleanup(self.session.stop_program, events)

        def told():
            told_file.seek(0)
            return told_file.read().splitlines()

        self.assertTrue(self.session.wait_until(lambda: told()[:1] == ["listening"], timeout=30), told())
        self.keys("Tab")
        self.wait_for_focus(PACKAGE_LABELS[0])
        self.keys("Down")
        self.wait_for_focus(PACKAGE_LABELS[1])
        self.keys("Tab")
        self.wait_for_focus(FOLDER_BOX)
        events.stdin.close()
        self.assertEqual(events.wait(timeout=30), 0)
        said = [(kind, rest.split('" "')[0].lstrip('"')) for kind, _, rest in
                (line.split(" ", 2) for line in told()[1:])]
        self.assertIn(("focus", PACKAGE_LABELS[0]), said)
        self.assertIn(("selection", PACKAGE_LABELS[1]), said)
        self.assertLess(said.index(("focus", PACKAGE_LABELS[0])), said.index(("selection", PACKAGE_LABELS[1])))
        self.assertIn(("focus", PACKAGE_LABELS[1]), said)

        # The folder box's own object is read with the name when it has the focus; its value is what was typed.
        self.session.type_text("D:\\Jogos")
        parts = self.readers_see()
        self.assertEqual(parts[3]["value"], "D:\\Jogos", "Tab selected the folder: typing replaced it")
        self.assertTrue(parts[3]["state"] & FOCUSED)

        # A reader's default action does what the mouse does.
        self.probe._run("accessible-do", PACKAGE_LABELS[2])
        self.assertEqual(self.session.wait_until(
            lambda: [p["state"] & CHECKED for p in self.readers_see()][:3] == [0, 0, CHECKED], timeout=10), True)
        # The window may end before the reader's call has its answer (under Wine it often does): what counts
        # is that it ends.
        self.session.run_program(self.probe.exe, ["accessible-do", "Fechar"])
        self.assertIsNotNone(self.session.wait_for_exit(self.installer, timeout=10), "Fechar's default action closes")

    def test_alterar_by_the_keyboard_opens_the_picker(self):
        self.start_installer()
        self.keys("Tab", "Tab", "Tab")
        self.wait_for_focus("Alterar")
        self.session.key("Return")
        dialogs = self.session.wait_until(
            lambda: [w for w in self.probe.windows() if w["visible"] and w["cls"] != "ValderaForm"], timeout=15)
        self.assertEqual(len(dialogs), 1, "Enter on Alterar opens the folder picker")
        # The picker is the system's, with the keyboard focus: Escape there closes it, not the installer.
        self.session.key("Escape")
        self.assertTrue(self.session.wait_until(
            lambda: not [w for w in self.probe.windows() if w["visible"] and w["cls"] != "ValderaForm"], timeout=10))
        self.assertIsNone(self.session.wait_for_exit(self.installer, timeout=1), "the installer still runs")
        self.assertEqual(self.probe.edit_text(), DEFAULT_FOLDER)
        self.wait_for_focus("Alterar")


if __name__ == "__main__":
    command_line.main()
