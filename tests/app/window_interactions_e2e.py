"""What the user can do in the installer's idle window, with real mouse and keyboard input under Wine."""

import os

from harness import command_line
from harness.session import TYPED_LETTERS
from harness.session_test import SessionTest
from window_look import HOVER_PAIRS, IDLE, MARKERS, Look, centre, marker_is_chosen

ARGS = command_line.arguments()
DEFAULT_FOLDER = "C:\\Valdera QX 1.0h"
BACKGROUND = (150, 110)  # a plain part of the artwork, away from every control


class Interactions(SessionTest):
    """One Wine session for all, one installer run per test; each test walks through related actions."""

    SESSION_NAME = "window-interactions"

    @classmethod
    def setUpClass(cls):
        cls.look = Look(os.path.join(ARGS.source_dir, "resources"))
        cls.idle = cls.look.compose(IDLE)
        cls.hovered = {pair: cls.look.with_picture(cls.idle, hover) for pair, (_, hover, _) in HOVER_PAIRS.items()}
        super().setUpClass()

    def setUp(self):
        self.start_installer()

    # ---- helpers ----

    def looks_like(self, expected, region):
        return not Look.differences(expected, self.shot(), self.left, self.top, region=region)

    def wait_for_look(self, expected, region, what):
        self.assertTrue(self.session.wait_until(lambda: self.looks_like(expected, region), timeout=5), what)

    def chosen(self):
        shot = self.shot()
        return [marker_is_chosen(shot, self.left, self.top, m) for m in ("Image9", "Image10", "Image11")]

    def wait_for_markers(self, expected, what):
        self.assertEqual(self.session.wait_until(lambda: self.chosen() == expected and self.chosen(), timeout=5)
                         or self.chosen(), expected, what)

    def assert_running(self, what):
        self.assertIsNone(self.session.wait_for_exit(self.installer, timeout=0.7), what)

    def dialogs(self):
        return [w for w in self.probe.windows() if w["visible"] and w["cls"] != "ValderaForm"]

    # ---- tests ----

    def test_hover_pairs_and_close_button(self):
        for pair, (_, _, box) in HOVER_PAIRS.items():
            self.move(*centre(box))
            self.wait_for_look(self.hovered[pair], box, f"the {pair} button shows its hover picture")
            self.move(*BACKGROUND)
            self.wait_for_look(self.idle, box, f"the {pair} button shows its normal picture again")

        close = centre(HOVER_PAIRS["close"][2])
        # Right and middle clicks never click; a left press released outside is no click either.
        for button in ("right", "middle"):
            self.session.click(*self.at(*close), button=button)
            self.assert_running(f"a {button} click on the close button does not close")
        self.move(*close)
        self.session.press("left")
        self.move(*BACKGROUND)
        self.session.release("left")
        self.assert_running("a left press on the close button released outside it does not close")
        self.wait_for_look(self.idle, HOVER_PAIRS["close"][2], "leaving the close button hides its hover picture")

        self.move(*close)
        self.session.click(*self.at(*close))
        self.assertEqual(self.session.wait_for_exit(self.installer), 2, "the close button ends with exit code 2")

    def test_package_markers(self):
        marker = {name: (left + 10, top + 9) for name, (left, top) in MARKERS.items()}
        self.session.click(*self.at(*marker["Image10"]))
        self.wait_for_markers([False, True, False], "a left click chooses the second package")
        self.session.click(*self.at(*marker["Image10"]))
        self.wait_for_markers([False, True, False], "choosing the chosen marker again changes nothing")

        # A right button released on a marker chooses it, wherever it was pressed.
        self.move(*marker["Image9"])
        self.session.press("right")
        self.move(*marker["Image11"])
        self.session.release("right")
        self.wait_for_markers([False, False, True], "a right release chooses the marker under the pointer")
        # So does a middle release after a press on another control.
        self.move(*centre(HOVER_PAIRS["close"][2]))
        self.session.press("middle")
        self.move(*marker["Image9"])
        self.session.release("middle")
        self.wait_for_markers([True, False, False], "a middle release chooses the marker under the pointer")

        # The left press captures the mouse: the marker pressed is chosen, wherever the release.
        self.move(*marker["Image11"])
        self.session.press("left")
        self.move(*marker["Image10"])
        self.session.release("left")
        self.wait_for_markers([False, False, True], "a left press chooses the marker it was made on")
        # A left press on another control released on a marker chooses nothing (and clicks nothing).
        self.move(*centre(HOVER_PAIRS["folder"][2]))
        self.session.press("left")
        self.move(*marker["Image9"])
        self.session.release("left")
        self.assert_running("nothing ends the program")
        self.assertEqual(self.chosen(), [False, False, True], "a left press elsewhere chooses nothing")
        self.assertEqual(self.dialogs(), [], "a press on the folder button released elsewhere opens nothing")

    def test_folder_typed_and_picked(self):
        # Right after start no control has the focus: typing does nothing.
        self.session.type_text("xyz")
        self.assertEqual(self.probe.edit_text(), DEFAULT_FOLDER)
        self.session.click(*self.at(200, 195))
        self.session.key("End")
        self.session.type_text("\\Jogos\\")
        self.assertEqual(self.probe.edit_text(), DEFAULT_FOLDER + "\\Jogos\\", "typed text is taken as it is")

        # The folder button opens the picker; the main window keeps taking input meanwhile.
        folder = centre(HOVER_PAIRS["folder"][2])
        self.move(*folder)
        self.session.click(*self.at(*folder))
        dialogs = self.session.wait_until(self.dialogs, timeout=15)
        self.assertEqual(len(dialogs), 1, "the folder picker opens")
        if ARGS.screenshots:
            self.shot().save_png(os.path.join(ARGS.screenshots, "folder-picker.png"))
        self.assertEqual(dialogs[0]["owner"], next(w["handle"] for w in self.probe.windows()
                                                 if w["cls"] == "ValderaApplication"),
                         "the picker belongs to the application window")
        self.session.click(*self.at(469, 116))
        self.wait_for_markers([False, True, False], "the main window answers while the picker is open")

        cancel = [b for b in self.probe.buttons() if b[4].replace("&", "") in ("Cancel", "Cancelar")]
        self.assertTrue(cancel, self.probe.buttons())
        left, top, right, bottom, _ = cancel[0]
        self.session.click((left + right) // 2, (top + bottom) // 2)
        self.assertTrue(self.session.wait_until(lambda: not self.dialogs(), timeout=10), "the picker closes")
        self.assertEqual(self.probe.edit_text(), DEFAULT_FOLDER + "\\Jogos\\", "a cancelled picker changes nothing")

    def test_accented_letters_typed_as_they_are(self):
        # Every letter beyond ASCII that the tests may type, small and capital, each once.
        letters = TYPED_LETTERS + TYPED_LETTERS.upper()
        self.session.click(*self.at(200, 195))
        self.session.key("End")
        self.session.key("shift+Home")
        self.session.type_text(letters)
        self.assertEqual(self.probe.edit_text(), letters)

    def test_drag_by_the_background(self):
        start = (300, 20)  # the painted title counts as background
        self.move(*start)
        self.session.press("left")
        for step in range(1, 6):
            self.session.move(self.left + start[0] + 12 * step, self.top + start[1] + 8 * step)
        self.session.release("left")
        window = self.session.find_windows(self.window_title)[0]
        moved = self.session.wait_until(
            lambda: self.session.window_geometry(window)[:2] == (self.left + 60, self.top + 40) and True, timeout=5)
        self.assertTrue(moved, f"window at {self.session.window_geometry(window)[:2]}, "
                               f"expected {(self.left + 60, self.top + 40)}")
        self.assert_running("a drag ends nothing")


if __name__ == "__main__":
    command_line.main()
