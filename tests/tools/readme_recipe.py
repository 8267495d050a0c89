"""README's shell recipes: the indented code block that follows a `<!-- recipe: MARKER -->` line, so that tests
run the commands exactly as a reader would copy them."""


def recipe(readme, marker):
    with open(readme, encoding="utf-8") as text:
        lines = text.read().splitlines()
    start = lines.index("<!-- recipe: %s -->" % marker) + 1
    block = []
    for line in lines[start:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif line.strip() or block:
            break
    if not block:
        raise AssertionError("README has no commands after the marker " + marker)
    return "\n".join(block) + "\n"
