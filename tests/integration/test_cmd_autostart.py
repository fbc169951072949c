# Launch at login through the page's commands: the autostart entry under the harness's HOME.
import os
import shutil
import unittest

from program_case import ProgramCase

ARGS = "invalid args `enabled` for command `set_autostart`: "


def entry_text(launch_path):
    return ("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tolvaro\n"
            "Comment=Tolvarostartup script\nExec=" + launch_path + " \n"
            "StartupNotify=false\nTerminal=false").encode()


class AutostartCase(ProgramCase):
    """Every test starts without an entry and with an empty ".config"."""

    def setUp(self):
        self.config = self.h.path("home", ".config")
        self.dir = os.path.join(self.config, "autostart")
        self.entry = os.path.join(self.dir, "Tolvaro.desktop")
        shutil.rmtree(self.config, ignore_errors=True)
        os.makedirs(self.config)

    def read_entry(self):
        with open(self.entry, "rb") as f:
            return f.read()


class AutostartTest(AutostartCase):
    @classmethod
    def launch_env(cls, harness):
        # The entry ignores XDG_CONFIG_HOME: it always goes under HOME's ".config".
        return {"XDG_CONFIG_HOME": harness.path("elsewhere"), "APPIMAGE": None}

    def test_switching_on_and_off(self):
        self.assertIs(self.invoke("get_autostart"), False)
        self.assertIsNone(self.invoke("set_autostart", "{enabled: true}"))
        expected = entry_text(os.path.realpath(os.environ["TOLVARO_BIN"]))
        self.assertEqual(self.read_entry(), expected)
        self.assertIs(self.invoke("get_autostart"), True)
        self.assertIsNone(self.invoke("set_autostart", "{enabled: true}"))
        self.assertEqual(self.read_entry(), expected, "switching on twice wrote more than one copy")
        self.assertEqual(os.listdir(self.dir), ["Tolvaro.desktop"])
        self.assertFalse(os.path.exists(self.h.path("elsewhere", "autostart")))

        self.assertIsNone(self.invoke("set_autostart", "{enabled: false}"))
        self.assertFalse(os.path.exists(self.entry))
        self.assertIs(self.invoke("get_autostart"), False)
        self.assertIsNone(self.invoke("set_autostart", "{enabled: false}"))
        self.assertEqual(os.listdir(self.dir), [])

    def test_an_entry_of_other_content_counts_as_on_and_is_rewritten(self):
        os.makedirs(self.dir)
        with open(self.entry, "w") as f:
            f.write("[Desktop Entry]\nExec=/somewhere/else\n")
        self.assertIs(self.invoke("get_autostart"), True)
        self.assertIsNone(self.invoke("set_autostart", "{enabled: true}"))
        self.assertEqual(self.read_entry(), entry_text(os.path.realpath(os.environ["TOLVARO_BIN"])))

    def test_system_errors_are_the_answer(self):
        os.rmdir(self.config)
        self.assertEqual(self.rejection("set_autostart", "{enabled: true}"),
                         "No such file or directory (os error 2)")
        self.assertFalse(os.path.exists(self.config))

        os.makedirs(self.entry)  # a directory where the entry belongs
        self.assertIs(self.invoke("get_autostart"), True)
        self.assertEqual(self.rejection("set_autostart", "{enabled: false}"),
                         "Is a directory (os error 21)")
        self.assertTrue(os.path.isdir(self.entry))

    def test_argument_errors_leave_the_entry_alone(self):
        os.makedirs(self.dir)
        with open(self.entry, "w") as f:
            f.write("mine")
        cases = [
            ("{enabled: 1}", "invalid type: integer `1`, expected a boolean"),
            ("{enabled: null}", "invalid type: null, expected a boolean"),
            ("{enabled: 'yes'}", 'invalid type: string "yes", expected a boolean'),
            ("{Enabled: true}", "command set_autostart missing required key enabled"),
            (None, "command set_autostart missing required key enabled"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assertEqual(self.rejection("set_autostart", args), ARGS + reason)
                self.assertEqual(self.read_entry(), b"mine")


class AppImageTest(AutostartCase):
    IMAGE = "/opt/Tolvaro/Tolvaro-1.0.3.AppImage"

    @classmethod
    def launch_env(cls, harness):
        return {"APPIMAGE": cls.IMAGE}

    def test_the_image_is_what_starts_at_login(self):
        self.assertIsNone(self.invoke("set_autostart", "{enabled: true}"))
        self.assertEqual(self.read_entry(), entry_text(self.IMAGE))


if __name__ == "__main__":
    unittest.main()
