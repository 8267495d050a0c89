"""The uninstaller's icon: the game's knight with a red removal badge, so that it reads as the game's own
uninstaller beside the launcher's icon in the list of installed programs."""

from PIL import ImageDraw

from knight import knight_icon

BADGE_RED = (196, 32, 32, 255)
BADGE_RIM = (255, 255, 255, 255)
MARK_WHITE = (255, 255, 255, 255)


def uninstaller_icon():
    image = knight_icon(grey=False).copy()
    w, h = image.size
    side = min(w, h) * 9 // 20
    left, top = w - side - 2, h - side - 2
    draw = ImageDraw.Draw(image)
    rim = max(2, side // 14)
    draw.ellipse((left, top, left + side, top + side), fill=BADGE_RIM)
    draw.ellipse((left + rim, top + rim, left + side - rim, top + side - rim), fill=BADGE_RED)
    # A white bar across the badge: "remove".
    bar = max(3, side // 7)
    inset = side // 4
    middle = top + side // 2
    draw.rectangle((left + inset, middle - bar // 2, left + side - inset, middle - bar // 2 + bar), fill=MARK_WHITE)
    return image
