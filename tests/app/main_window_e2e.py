"""The installer's window at start, from the real program under Wine."""

import os

from harness import command_line
from harness.image import Image
from harness.session import SCREEN_HEIGHT, SCREEN_WIDTH
from harness.session_test import SessionTest
from window_look import HEIGHT, HOVER_PAIRS, IDLE, WIDTH, Look, centre, marker_is_chosen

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
        self.assertEqual(self.session.wait_for_exit(self.installer), 2, "WM_CLOSE ends the program with exit code 2")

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
        # Words that are not the unattended install's switches (/S, /PACOTE=, /D=) are ignored.
        geometry = self.start_installer()
        plain = self.session.screenshot().crop(*geometry)
        self.close_and_check_exit()

        geometry_with_args = self.start_installer(["/X", "--folder=D:\\x", "Cliente2.zip"])
        self.assertEqual(geometry_with_args, geometry)
        with_args = self.session.screenshot().crop(*geometry)
        self.assertEqual(with_args.data, plain.data)
        self.assertEqual(self.probe.edit_text(), "C:\\Valdera QX 1.0h")
        self.close_and_check_exit()

    def test_high_dpi_scales_everything_and_draws_the_2x_art(self):
        # This Wine takes the DPI from HKCU\Control Panel\Desktop LogPixels, and where that is not set from
        # HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts LogPixels (96 in a new prefix).
        def set_dpi(dpi):
            code, _ = self.session.run_program("reg", ["add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                                                       "REG_DWORD", "/d", str(dpi), "/f"])
            self.assertEqual(code, 0)

        self.addCleanup(set_dpi, 96)
        for dpi, size, check_art in ((144, (932, 345), self.check_2x_art_scaled_down),
                                     (192, (1242, 460), self.check_2x_art_as_drawn)):
            with self.subTest(dpi=dpi):
                set_dpi(dpi)
                try:
                    self.check_high_dpi_window(dpi, size, check_art)
                finally:
                    # A failed check leaves no window behind for the next DPI to find.
                    self.session.stop_program(self.installer)

    def check_high_dpi_window(self, dpi, size, check_art):
        left, top, width, height = self.start_installer()
        # The layout times dpi/96, centred by the same rule.
        self.assertEqual((width, height), size)
        self.assertEqual((left, top), ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2))
        shot = self.session.screenshot()
        if ARGS.screenshots:
            shot.crop(left, top, width, height).save_png(os.path.join(ARGS.screenshots, f"idle-{dpi}dpi.png"))
        self.assertEqual({shot.pixel(left + x, top + height - 1) for x in range(446 * dpi // 96)}, {(245, 245, 245)})
        # The markers' centres, scaled: chosen (dark) first, then two unchosen (white).
        centres = [shot.pixel(left + 469 * dpi // 96, top + y * dpi // 96) for y in (89, 116, 145)]
        self.assertLess(max(centres[0]), 120, centres)
        self.assertGreater(min(centres[1] + centres[2]), 200, centres)
        check_art(shot, left, top)
        self.close_and_check_exit()

    def check_2x_art_as_drawn(self, shot, left, top):
        """At 192 DPI every picture is its 2x file as drawn, pixel for pixel, blended as at 96 DPI; so is the
        install button's hover picture with the pointer on it."""
        look = Look(os.path.join(ARGS.source_dir, "resources"), zoom=2)
        differences = Look.differences(look.compose(IDLE), shot, left, top, zoom=2)
        self.assertEqual(len(differences), 0, f"pixels differ from the idle look at 2x, first {differences[:5]}")

        box = HOVER_PAIRS["install"][2]
        hovered = look.compose(IDLE + ["Image7"])
        self.session.move(left + centre(box)[0] * 2, top + centre(box)[1] * 2)
        seen = self.session.wait_until(
            lambda: not Look.differences(hovered, self.session.screenshot(), left, top, region=box, zoom=2))
        if ARGS.screenshots:
            self.session.screenshot().crop(left, top, WIDTH * 2, HEIGHT * 2).save_png(
                os.path.join(ARGS.screenshots, "hover-install-192dpi.png"))
        self.assertTrue(seen, "the install button shows its 2x hover picture under the pointer")
        self.session.move(0, 0)

    def check_2x_art_scaled_down(self, shot, left, top):
        """At 144 DPI the background is its 2x art scaled down to the box, not its 1x art scaled up: the fine
        detail of the package labels' text tells the two apart."""
        box = (932, 344)  # the background's 621 x 229 at 1.5 times, each edge rounded
        labels = (726, 117, 195, 117)  # the painted labels, right of the markers: left, top, width, height
        resources = os.path.join(ARGS.source_dir, "resources")
        from_2x = Image.load_png(os.path.join(resources, "image1@2x.png"), box, "area")
        from_1x = Image.load_png(os.path.join(resources, "image1.png"), box, "bilinear")

        def distance(picture):
            """Mean difference of the colour channels between the screenshot and the picture in the region."""
            x0, y0, width, height = labels
            total = 0
            for y in range(y0, y0 + height):
                for x in range(x0, x0 + width):
                    total += sum(abs(a - b) for a, b in zip(shot.pixel(left + x, top + y), picture.pixel(x, y)))
            return total / (width * height * 3)

        # Drawn from the 1x art, the window is 0.3 levels off the 1x art enlarged and 14 off the 2x art scaled
        # down; drawn from the 2x art, the other way round.
        near_2x, near_1x = distance(from_2x), distance(from_1x)
        figures = f"mean difference from the 2x art scaled down {near_2x:.2f}, from the 1x art enlarged {near_1x:.2f}"
        self.assertLess(near_2x, 1.5, figures)
        self.assertGreater(near_1x, 5, figures)


if __name__ == "__main__":
    command_line.main()
