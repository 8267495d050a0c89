"""The installer's window at start, from the real program under Wine."""

import os

from harness import command_line
from harness.session import SCREEN_HEIGHT, SCREEN_WIDTH
from harness.session_test import SessionTest
from window_look import HEIGHT, IDLE, WIDTH, Look, marker_is_chosen

ARGS = command_line.arguments()


def publisher_key_given():
    """Whether the build was given the publisher's key (VALDERA_PUBLISHER_KEY) rather than making a throwaway one."""
    with open(os.path.join(ARGS.build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        return any(line.startswith("VALDERA_PUBLISHER_KEY:") and line.split("=", 1)[1].strip() for line in cache)


class IdleWindow(SessionTest):
    SESSION_NAME = "main-window"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.look = Look(os.path.join(ARGS.source_dir, "resources"))

    def close_and_check_exit(self):
        self.probe.close()
        self.assertEqual(self.session.wait_for_exit(self.installer), 0, "WM_CLOSE ends the program with exit code 0")

    def test_idle_look_taskbar_and_close(self):
        left, top, width, height = self.start_installer()
        # Borderless 621 x 230, centred on the 1280 x 800 screen: (1280-621)/2, (800-230)/2.
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        self.assertEqual((left, top), ((SCREEN_WIDTH - WIDTH) // 2, (SCREEN_HEIGHT - HEIGHT) // 2))

        shot = self.session.screenshot()
        if ARGS.screenshots:
            shot.crop(left, top, width, height).save_png(os.path.join(ARGS.screenshots, "idle.png"))
        # Only the start-visible pictures show, blended in stacking order over the window colour; no label.
        differences = Look.differences(self.look.compose(IDLE), shot, left, top)
        self.assertEqual(len(differences), 0, f"pixels differ from the idle look, first {differences[:5]}")
        # The bottom row left of the install button is the window colour.
        self.assertEqual({shot.pixel(left + x, top + HEIGHT - 1) for x in range(446)}, {(245, 245, 245)})
        self.assertEqual([marker_is_chosen(shot, left, top, m) for m in ("Image9", "Image10", "Image11")],
                         [True, False, False])
        # The edit box shows its white field.
        self.assertEqual(shot.pixel(left + 300, top + 200), (255, 255, 255))

        windows = self.probe.windows()
        taskbar = [w for w in windows if w["taskbar"]]
        self.assertEqual(len(taskbar), 1, windows)
        self.assertEqual((taskbar[0]["cls"], taskbar[0]["title"]), ("ValderaForm", self.window_title))
        # "Form1" for a build with the publisher's key; a build with a throwaway one says so where players look.
        if publisher_key_given():
            self.assertEqual(self.window_title, "Form1")
        else:
            self.assertTrue(self.window_title.startswith("TESTE - "), self.window_title)
        self.assertFalse(any(w["visible"] for w in windows if w is not taskbar[0]), windows)
        # After the first activation no control holds the focus: the window itself does.
        self.assertEqual(self.probe.focus(), "ValderaForm")

        self.close_and_check_exit()

    def test_arguments_change_nothing(self):
        geometry = self.start_installer()
        plain = self.session.screenshot().crop(*geometry)
        self.close_and_check_exit()

        geometry_with_args = self.start_installer(["/S", "--folder=D:\\x", "Cliente2.zip"])
        self.assertEqual(geometry_with_args, geometry)
        with_args = self.session.screenshot().crop(*geometry)
        self.assertEqual(with_args.data, plain.data)
        self.assertEqual(self.probe.edit_text(), "C:\\Valdera QX 1.0h")
        self.close_and_check_exit()

    def test_high_dpi_scales_everything(self):
        def set_dpi(dpi):
            code, _ = self.session.run_program("reg", ["add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                                                       "REG_DWORD", "/d", str(dpi), "/f"])
            self.assertEqual(code, 0)

        set_dpi(144)
        self.addCleanup(set_dpi, 96)
        left, top, width, height = self.start_installer()
        # 1.5 times the layout, centred by the same rule.
        self.assertEqual((width, height), (932, 345))
        self.assertEqual((left, top), ((SCREEN_WIDTH - 932) // 2, (SCREEN_HEIGHT - 345) // 2))
        shot = self.session.screenshot()
        if ARGS.screenshots:
            shot.crop(left, top, width, height).save_png(os.path.join(ARGS.screenshots, "idle-144dpi.png"))
        self.assertEqual({shot.pixel(left + x, top + height - 1) for x in range(669)}, {(245, 245, 245)})
        # The markers' centres, scaled: chosen (dark) first, then two unchosen (white).
        centres = [shot.pixel(left + (469 * 3) // 2, top + (y * 3) // 2) for y in (89, 116, 145)]
        self.assertLess(max(centres[0]), 120, centres)
        self.assertGreater(min(centres[1] + centres[2]), 200, centres)
        self.close_and_check_exit()


if __name__ == "__main__":
    command_line.main()
