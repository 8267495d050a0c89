"""Asks the session probe (session_probe.cpp), run in the same Wine session, about the installer."""


class SessionProbe:
    def __init__(self, session, exe):
        self.session, self.exe = session, exe

    def _run(self, *command):
        code, out = self.session.run_program(self.exe, command)
        if code != 0:
            raise RuntimeError(f"session_probe {' '.join(command)} failed with {code}")
        return out

    def windows(self):
        """The installer's top-level windows: dicts of handle, cls, visible, owner, taskbar, title."""
        windows = []
        for line in self._run("list").splitlines():
            head, _, title = line.partition(' "')
            handle, cls, visible, owner, taskbar = head.split()
            windows.append(dict(handle=handle, cls=cls, visible=visible == "1", owner=owner, taskbar=taskbar == "1",
                                title=title[:-1]))
        return windows

    def close(self):
        self._run("close")

    def focus(self):
        return self._run("focus").strip()

    def edit_text(self):
        return self._run("text").rstrip("\r\n")

    def buttons(self):
        """Push buttons of the installer's other windows (dialogs): (left, top, right, bottom, text)."""
        found = []
        for line in self._run("buttons").splitlines():
            head, _, text = line.partition(' "')
            found.append((*(int(v) for v in head.split()), text[:-1]))
        return found

    def message(self):
        """The caption and texts of the installer's dialog, or None when it shows none."""
        code, out = self.session.run_program(self.exe, ["message"])
        return out.splitlines() if code == 0 else None

    # What a ping found (session_probe.cpp's exit codes).
    ANSWERED, NO_ANSWER, NO_WINDOW = 0, 1, 2

    def ping(self, milliseconds):
        """ANSWERED when the installer's window answers within `milliseconds`, NO_ANSWER when it does not,
        NO_WINDOW when there is none."""
        code, _ = self.session.run_program(self.exe, ["ping", str(milliseconds)])
        return code

    def answers(self, milliseconds):
        """Whether the installer's window answers within `milliseconds`."""
        return self.ping(milliseconds) == self.ANSWERED

    def shortcut(self, windows_path):
        """A shell link's (target, working folder), read through the shell's own link object, and the probe's
        exit code: (None, code) when it cannot be read (see session_probe.cpp for the codes)."""
        code, out = self.session.run_program(self.exe, ["shortcut", windows_path])
        return (tuple(out.splitlines()[:2]) if code == 0 else None), code
