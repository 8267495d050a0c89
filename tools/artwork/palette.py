"""The colours the pictures share, so that buttons sit seamlessly on the background's blue block."""

# Medium blue: the lower-right block and the buttons at rest, lit from above.
BLUE_TOP = (54, 124, 218)
BLUE_MID = (30, 90, 184)
BLUE_BOTTOM = (16, 58, 140)
BLUE_EDGE = (128, 190, 255)

# Dark navy: hover faces, the busy panel and the chosen marker's centre.
NAVY_TOP = (24, 36, 70)
NAVY_BOTTOM = (6, 10, 26)
NAVY_EDGE = (70, 150, 230)

WHITE = (255, 255, 255)
INK = (4, 10, 28)  # outlines and text shadows
CYAN = (64, 230, 255)

BLUE_STOPS = [(0.0, BLUE_TOP), (0.45, BLUE_MID), (1.0, BLUE_BOTTOM)]
NAVY_STOPS = [(0.0, NAVY_TOP), (1.0, NAVY_BOTTOM)]


def install_edge_x(y, height=68):
    """Left edge of the install button's panel at picture row position y: 12 pixels in at the top, 1 at the bottom."""
    return 12 - 11 * y / height
