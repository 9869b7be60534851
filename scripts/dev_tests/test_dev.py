"""./dev's answers that come before anything is installed or built: its usage, and the
refusal of a preset CMakePresets.json does not define, naming those it does."""

import pathlib
import subprocess
import unittest

DEV = pathlib.Path(__file__).resolve().parents[2] / "dev"


def dev(*words):
    return subprocess.run([str(DEV), *words], capture_output=True, text=True, timeout=60)


class DevTest(unittest.TestCase):
    def test_help_prints_the_usage(self):
        for words in (["-h"], ["--help"], ["help"], ["test", "-h"], ["bench", "--help"]):
            with self.subTest(words=words):
                done = dev(*words)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("Tarmo's one entry point"), done.stdout)
                self.assertIn("./dev test [preset]", done.stdout)

    def test_an_unknown_preset_names_the_presets_and_the_labels(self):
        for words in (["test", "memory"], ["run", "memory"]):
            with self.subTest(words=words):
                done = dev(*words)
                self.assertEqual(done.returncode, 2)
                self.assertIn("unknown preset 'memory'; the presets are: default debug release asan tsan fuzz",
                              done.stderr)
                self.assertIn("ctest --test-dir build/default -L memory", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_an_unknown_command_prints_the_usage(self):
        done = dev("frob")
        self.assertEqual(done.returncode, 2)
        self.assertIn("unknown command 'frob'", done.stderr)
        self.assertIn("./dev run [preset]", done.stderr)


if __name__ == "__main__":
    unittest.main()
