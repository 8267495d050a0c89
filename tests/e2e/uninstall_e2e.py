"""The installation made known to Windows and undone: the entry in the list of installed programs, the record
of what was installed, the Start menu shortcut, and the uninstaller that removes what the installation put
there and nothing else, as Wine's own `uninstaller` program sees and runs it. Under Wine every program runs
with administrator rights: the entry is machine-wide, and the uninstaller and the record it trusts live in
the protected folder in ProgramData, never in the install folder, which the player may change."""

import glob
import os
import shutil
import subprocess
import zipfile

from e2e_common import DEFAULT_FOLDER, LAUNCHER_RECORD, PACKAGES, SHORTCUT_NAME, InstallerTest, main

KEY = "ValderaQX"
KEY_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + KEY
HIVES = ("HKLM", "HKCU")
DISPLAY_NAME = "Valdera QX"
CAPTION = "Desinstalar Valdera QX"
RECORD = "Desinstalar.dat"
UNINSTALLER = "Desinstalar.exe"
START_MENU_FOLDER = "Valdera QX"
PROTECTED_FOLDER = "C:\\ProgramData\\Valdera QX\\Desinstalar"
RECORD_HEADER = "valdera-install-record 2 valdera-qx-client"
UNINSTALLED, NOT_UNINSTALLED = 0, 1
ENTRY_VALUES = {"DisplayName", "DisplayIcon", "DisplayVersion", "Publisher", "InstallLocation", "InstallDate",
                "EstimatedSize", "UninstallString", "QuietUninstallString", "NoModify", "NoRepair"}


class Uninstall(InstallerTest):
    SESSION_NAME = "e2e-uninstall"

    def setUp(self):
        super().setUp()
        self.server.serve("/", b"<html>ok</html>")
        for name in PACKAGES:
            self.server.serve_file("/" + name, self.package(name))
        self.start_server()
        for hive in HIVES:
            self.session.run_program("reg", ["delete", f"{hive}\\{KEY_PATH}", "/f"])
        shutil.rmtree(self.start_menu(), ignore_errors=True)
        shutil.rmtree(self.session.windows_path("ProgramData", "Valdera QX"), ignore_errors=True)
        for leftover in self.temporary_copies():
            os.unlink(leftover)

    # ---- what Windows knows ----

    def entry(self):
        """The entry's values by name, and the hive it is in; ({}, None) when there is none."""
        for hive in HIVES:
            code, out = self.session.run_program("reg", ["query", f"{hive}\\{KEY_PATH}"])
            if code != 0:
                continue
            values = {}
            for line in out.splitlines():
                parts = line.strip().split(None, 2)
                if len(parts) >= 2 and parts[1].startswith("REG_"):
                    values[parts[0]] = parts[2] if len(parts) == 3 else ""
            return values, hive
        return {}, None

    def listed(self):
        """Wine's list of installed programs: (key, display name) pairs."""
        code, out = self.session.run_program("uninstaller", ["--list"])
        self.assertEqual(code, 0)
        return [tuple(line.split("|||", 1)) for line in out.splitlines() if "|||" in line]

    def start_menu(self):
        found = glob.glob(self.session.windows_path("users", "*", "AppData", "Roaming", "Microsoft", "Windows",
                                                    "Start Menu", "Programs"))
        found = [f for f in found if "Public" not in f]
        return os.path.join(found[0] if found else self.session.windows_path("nowhere"), START_MENU_FOLDER)

    def temporary_copies(self):
        """The uninstaller's copies still there: the player's in the temporary folder, an administrator's in a
        folder of its own in the system's (the folder, emptied, is left to the next restart)."""
        return (glob.glob(self.session.windows_path("users", "*", "AppData", "Local", "Temp", "vqx*.tmp")) +
                glob.glob(self.session.windows_path("windows", "temp", "vqx*.tmp")) +
                glob.glob(self.session.windows_path("windows", "temp", "vqx*", "*")))

    def protected(self, *parts):
        """The Linux path of the protected folder, or of a file in it."""
        return self.install_path(PROTECTED_FOLDER, *parts)

    # ---- installing and uninstalling ----

    def install(self, package="Cliente3.zip"):
        self.start_installer()
        self.choose(package)
        self.press_install()
        self.assertEqual(self.wait_for_exit(timeout=120), 0, "the installation completes")
        self.session.stop_program(self.installer)
        local = self.install_path(DEFAULT_FOLDER)
        # The launcher is started without waiting for it: its trace comes a moment later.
        self.assertTrue(self.session.wait_until(lambda: os.path.exists(os.path.join(local, LAUNCHER_RECORD)),
                                                timeout=20), "the launcher ran")
        return local

    def package_files(self, package):
        with zipfile.ZipFile(self.package(package)) as archive:
            return [entry.filename for entry in archive.infolist() if not entry.is_dir()]

    def run_quietly(self, windows_uninstaller=None):
        """Runs the entry's quiet string (or the uninstaller given) and its exit code; fails if a window shows."""
        if windows_uninstaller is None:
            values, _ = self.entry()
            command = values["QuietUninstallString"]
            self.assertTrue(command.endswith('" /S'), command)
            windows_uninstaller = command[1:-4]
        process = self.session.start_program(windows_uninstaller, ["/S"], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        seen = self.session.wait_until(lambda: process.poll() is not None or self.session.find_windows(CAPTION),
                                       timeout=120, interval=0.05)
        self.assertTrue(seen, "the uninstaller ends")
        self.assertEqual(self.session.find_windows(CAPTION), [], "the quiet uninstaller shows no window")
        return process.wait(timeout=60)

    def answer_boxes(self, process, answers):
        """Answers the uninstaller's message boxes in turn with the keys given (Return: the default button)."""
        for key in answers:
            box = self.session.wait_until(lambda: self.session.find_windows(CAPTION), timeout=60)
            self.assertTrue(box, "the uninstaller asks or tells with a message box")
            self.session._xdotool("windowfocus", "--sync", box[0], check=False)
            self.session.key(key)
            self.session.wait_until(lambda: box[0] not in self.session.find_windows(CAPTION), timeout=10)
        return self.session.wait_for_exit(process, timeout=60)

    # ---- checks ----

    def assert_removed(self, local, package, kept=()):
        for name in self.package_files(package):
            if name not in kept:
                self.assertFalse(os.path.exists(os.path.join(local, name)), f"{name} is removed")
        for name in (RECORD, UNINSTALLER):
            self.assertFalse(os.path.exists(os.path.join(local, name)), f"{name} is removed")
        self.assertTrue(self.session.wait_until(lambda: not os.path.exists(os.path.dirname(self.protected())),
                                                timeout=30), "the protected folder and its record are removed")
        self.assertEqual(self.entry(), ({}, None), "the entry is gone")
        self.assertFalse(os.path.exists(os.path.join(self.desktop(), SHORTCUT_NAME)), "the desktop shortcut is gone")
        self.assertFalse(os.path.exists(self.start_menu()), "the Start menu folder is gone")
        self.assertEqual(self.temporary_copies(), [], "nothing stays in the temporary folder")

    def assert_untouched(self, local, package):
        for name in self.package_files(package):
            self.assertTrue(os.path.exists(os.path.join(local, name)), f"{name} stays")
        self.assertTrue(os.path.exists(os.path.join(local, RECORD)), "the record stays")
        self.assertTrue(os.path.exists(self.protected(RECORD)), "the record's copy stays")
        self.assertTrue(os.path.exists(self.protected(UNINSTALLER)), "the uninstaller stays")
        self.assertNotEqual(self.entry(), ({}, None), "the entry stays")

    # ---- the cases ----

    def test_install_registers_the_game(self):
        local = self.install()
        self.assertIn((KEY, DISPLAY_NAME), self.listed(), "Wine's list of programs shows the game")
        values, hive = self.entry()
        self.assertEqual(hive, "HKLM", "an administrator's installation is the machine's")
        self.assertEqual(set(values), ENTRY_VALUES)
        folder = DEFAULT_FOLDER
        self.assertEqual(values["DisplayName"], DISPLAY_NAME)
        self.assertEqual(values["InstallLocation"], folder)
        # Nothing the entry starts is in the install folder, which the player may change.
        self.assertEqual(values["UninstallString"], f'"{PROTECTED_FOLDER}\\{UNINSTALLER}"')
        self.assertEqual(values["QuietUninstallString"], f'"{PROTECTED_FOLDER}\\{UNINSTALLER}" /S')
        self.assertFalse(os.path.exists(os.path.join(local, UNINSTALLER)), "no uninstaller in the install folder")
        self.assertEqual(values["DisplayIcon"], f"{folder}\\Jogar.exe")
        self.assertRegex(values["InstallDate"], r"^20\d{6}$")
        self.assertEqual((values["NoModify"], values["NoRepair"]), ("0x1", "0x1"))
        installed = sum(os.path.getsize(os.path.join(local, n)) for n in self.package_files("Cliente3.zip"))
        installed += os.path.getsize(self.protected(UNINSTALLER))
        self.assertEqual(int(values["EstimatedSize"], 16), (installed + 1023) // 1024, "the size in KiB")

        with open(os.path.join(local, RECORD), encoding="utf-8") as file:
            lines = file.read().splitlines()
        self.assertEqual(lines[0], RECORD_HEADER)
        recorded = {line.split(" ", 2)[2] for line in lines[1:] if line.startswith("file ")}
        self.assertEqual(recorded, set(self.package_files("Cliente3.zip")), "the record names every file")
        self.assertIn(f"entry HKLM\\{KEY_PATH}", lines, "the record names the entry")
        shortcuts = [line[len("shortcut "):] for line in lines if line.startswith("shortcut ")]
        self.assertEqual([s.rsplit("\\", 1)[1] for s in shortcuts], [SHORTCUT_NAME, SHORTCUT_NAME])
        with open(self.protected(RECORD), encoding="utf-8") as file:
            copy = file.read().splitlines()
        self.assertEqual(sorted(copy), sorted(lines), "the protected folder holds the record's copy")
        target, working = self.read_shortcut(os.path.join(self.start_menu(), SHORTCUT_NAME))
        self.assertEqual((target, working), (f"{folder}\\Jogar.exe", f"{folder}\\"), "the Start menu shortcut")

    def test_wine_removes_the_game_and_keeps_what_the_player_added(self):
        local = self.install()
        first_folder = next(os.path.dirname(n) for n in self.package_files("Cliente3.zip") if "/" in n)
        added = [os.path.join(local, "saves", "slot1.sav"), os.path.join(local, first_folder, "settings.ini")]
        for path in added:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write("the player's own")
        process = self.session.start_program("uninstaller", ["--remove", KEY], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        # Yes to the question, then OK to the outcome.
        self.answer_boxes(process, ["Return", "Return"])
        self.session.wait_until(lambda: not os.path.exists(os.path.join(local, UNINSTALLER)), timeout=30)
        self.session.wait_until(lambda: not self.temporary_copies(), timeout=30)
        self.assert_removed(local, "Cliente3.zip")
        for path in added + [os.path.join(local, LAUNCHER_RECORD)]:
            self.assertTrue(os.path.exists(path), f"{path} is the player's and stays")
        self.assertNotIn((KEY, DISPLAY_NAME), self.listed())

    def test_quiet_string_removes_everything_without_a_window(self):
        local = self.install()
        os.unlink(os.path.join(local, LAUNCHER_RECORD))  # the stand-in launcher's own trace
        self.assertEqual(self.run_quietly(), UNINSTALLED)
        self.session.wait_until(lambda: not os.path.exists(local), timeout=30)
        self.assertFalse(os.path.exists(local), "the folder goes when nothing else is in it")
        self.assert_removed(local, "Cliente3.zip")

    def test_second_install_updates_the_one_entry(self):
        local = self.install("Cliente3.zip")
        self.install("Cliente2.zip")
        self.assertEqual([k for k, _ in self.listed()].count(KEY), 1, "one entry")
        self.assertEqual(self.run_quietly(), UNINSTALLED)
        self.assert_removed(local, "Cliente3.zip")
        self.assert_removed(local, "Cliente2.zip")

    def test_edited_record_removes_nothing(self):
        outside = self.session.windows_path("outside.txt")
        cases = {
            "climbs out": "file 5 ../outside.txt\n",
            "absolute": "file 5 C:/outside.txt\n",
            "rooted": "file 5 /outside.txt\n",
            "device": "file 5 NUL\n",
            "not a line of a record": "remove everything\n",
            "an entry not ours": "entry HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other\n",
            "a shortcut that is no path": "shortcut outside.lnk\n",
        }
        local = self.install()
        # The record an administrator's uninstaller trusts is the copy beside it, which only administrators
        # may change: what an administrator, or a damaged disk, would do to it.
        with open(self.protected(RECORD), encoding="utf-8") as file:
            good = file.read()
        cases["a record of another product"] = None
        for case, line in cases.items():
            with self.subTest(case):
                with open(outside, "w") as file:
                    file.write("not the game's")
                with open(self.protected(RECORD), "w", encoding="utf-8") as file:
                    file.write(good + line if line is not None else
                               good.replace(RECORD_HEADER, "valdera-install-record 2 valdera-qx-server", 1))
                self.assertEqual(self.run_quietly(), NOT_UNINSTALLED)
                self.assertTrue(os.path.exists(outside), "nothing outside the folder is removed")
                self.assert_untouched(local, "Cliente3.zip")
        self.assertEqual(self.temporary_copies(), [])

    def test_the_players_record_and_uninstaller_are_not_trusted(self):
        # The player may change the install folder: they edit its record to name a file of theirs, and put a
        # program of theirs where an uninstaller would be. The entry runs neither.
        local = self.install()
        os.unlink(os.path.join(local, LAUNCHER_RECORD))
        theirs = os.path.join(local, "saves", "slot1.sav")
        os.makedirs(os.path.dirname(theirs))
        with open(theirs, "w") as file:
            file.write("the player's own")
        with open(os.path.join(local, RECORD), "a", encoding="utf-8") as file:
            file.write("file 16 saves/slot1.sav\n")
        shutil.copyfile(os.path.join(local, "Jogar.exe"), os.path.join(local, UNINSTALLER))
        self.assertEqual(self.run_quietly(), UNINSTALLED)
        self.assertFalse(os.path.exists(os.path.join(local, LAUNCHER_RECORD)), "the program in the folder never ran")
        self.assertTrue(os.path.exists(theirs), "only what the protected record names is removed")
        self.assertTrue(os.path.exists(os.path.join(local, UNINSTALLER)), "their program is theirs, and stays")

    def test_installing_over_another_products_record_is_refused(self):
        # Another program of the same maker installed into this folder keeps its record under the same name:
        # the installation neither takes its files over nor rewrites its record.
        local = self.install_path(DEFAULT_FOLDER)
        os.makedirs(local)
        theirs = "valdera-install-record 2 valdera-qx-server\nfile 4 servidor.exe\n"
        with open(os.path.join(local, RECORD), "w", encoding="utf-8") as file:
            file.write(theirs)
        self.start_installer()
        self.choose("Cliente3.zip")
        self.press_install()
        self.assertIsNotNone(self.failure_box(timeout=120), "the installation fails with the failure message")
        self.session.key("Return")
        self.assertEqual(self.wait_for_exit(timeout=30), 1)
        self.assertEqual(os.listdir(local), [RECORD], "nothing is extracted, and the archive is deleted")
        with open(os.path.join(local, RECORD), encoding="utf-8") as file:
            self.assertEqual(file.read(), theirs, "their record is left as it was")
        self.assertEqual(self.entry(), ({}, None), "no entry")

    def test_an_uninstaller_the_player_could_replace_is_removed(self):
        # A player's own installation kept its uninstaller in the game folder, where the player may replace it
        # and that installation's entry would start it; an administrator's installation leaves none there, and
        # never deletes what a link in its place leads to.
        local = self.install_path(DEFAULT_FOLDER)
        os.makedirs(local)
        with open(os.path.join(local, UNINSTALLER), "wb") as file:
            file.write(b"MZ an earlier installation's")
        self.install()
        self.assertFalse(os.path.exists(os.path.join(local, UNINSTALLER)), "no uninstaller in the game folder")
        self.assertTrue(os.path.exists(self.protected(UNINSTALLER)), "the protected one is the entry's")

        elsewhere = self.session.windows_path("elsewhere")
        os.makedirs(elsewhere)
        theirs = os.path.join(elsewhere, "programa.exe")
        with open(theirs, "wb") as file:
            file.write(b"MZ not the game's")
        os.symlink(theirs, os.path.join(local, UNINSTALLER))
        self.install()
        self.assertTrue(os.path.exists(theirs), "what a link leads to stays")

    def test_planted_links_are_not_followed(self):
        local = self.install()
        names = self.package_files("Cliente3.zip")
        folder = next(os.path.dirname(n) for n in names if "/" in n)
        a_file = next(n for n in names if "/" not in n and n != "Jogar.exe")
        elsewhere = self.session.windows_path("elsewhere")
        # The folder's files stand outside, under the same names, with a link to them in the folder's place;
        # a file of the package is a link to a file outside.
        shutil.copytree(os.path.join(local, folder), os.path.join(elsewhere, "folder"))
        shutil.rmtree(os.path.join(local, folder))
        os.symlink(os.path.join(elsewhere, "folder"), os.path.join(local, folder))
        with open(os.path.join(elsewhere, "file"), "w") as file:
            file.write("not the game's")
        os.unlink(os.path.join(local, a_file))
        os.symlink(os.path.join(elsewhere, "file"), os.path.join(local, a_file))
        before = sorted(os.path.relpath(os.path.join(d, f), elsewhere)
                        for d, _, files in os.walk(elsewhere) for f in files)

        self.assertEqual(self.run_quietly(), UNINSTALLED)
        after = sorted(os.path.relpath(os.path.join(d, f), elsewhere)
                       for d, _, files in os.walk(elsewhere) for f in files)
        self.assertEqual(after, before, "nothing a link leads to is removed")
        self.assertTrue(os.path.islink(os.path.join(local, folder)), "the link itself is not the game's either")
        self.assert_removed(local, "Cliente3.zip", kept=[n for n in names if n.startswith(folder + "/")] + [a_file])

    def test_file_in_use_stops_before_anything_is_removed(self):
        local = self.install()
        held_name = next(n for n in self.package_files("Cliente3.zip") if "/" in n)
        windows_name = DEFAULT_FOLDER + "\\" + held_name.replace("/", "\\")
        holder = self.session.start_program(self.probe.exe, ["hold", windows_name], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.session.stop_program, holder)
        self.assertEqual(holder.stdout.readline().strip(), "held")
        self.assertEqual(self.run_quietly(), NOT_UNINSTALLED)
        self.assert_untouched(local, "Cliente3.zip")
        holder.stdin.close()
        self.assertEqual(holder.wait(timeout=30), 0)
        # Run again once the game is closed: now it goes.
        self.assertEqual(self.run_quietly(), UNINSTALLED)
        self.assert_removed(local, "Cliente3.zip")

    def test_run_again_after_the_record_is_gone(self):
        local = self.install()
        # The game's files deleted by hand, the uninstaller left, or a first run that got as far as the records.
        for name in self.package_files("Cliente3.zip") + [RECORD]:
            os.unlink(os.path.join(local, name))
        os.unlink(self.protected(RECORD))
        self.assertEqual(self.run_quietly(PROTECTED_FOLDER + "\\" + UNINSTALLER), UNINSTALLED)
        self.assertEqual(self.entry(), ({}, None), "the entry is removed")


if __name__ == "__main__":
    main()
