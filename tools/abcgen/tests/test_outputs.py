"""The generator as the build runs it: its files, their agreement with each other, the
same bytes on every run, and the real built-in block."""

import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest

from abcgen_testing import MINI_BUILTIN, SOURCE_ROOT, TOOL_DIR, block_source
from abcdecode import decode, encode
from generator.driver import generate, output_names
from generator.model import REQUIRED_BUILTIN_NAMES

ABCGEN = os.path.join(TOOL_DIR, "abcgen.py")
BUILTIN = os.path.join(SOURCE_ROOT, "vm", "library", "builtin.as3d")

TEST_BLOCK = block_source("""
script { package app {
  public interface I { function f(a:int = 3):void; }
  public class A implements I {
    public var v:Number = 1.5;
    public function f(a:int = 3):void { activation { var x:*; } function g():void; }
  }
} }
script entry { package { public const k:String = "\\u00e9"; } }
""")


def run_cli(args, env_seed="0"):
    env = dict(os.environ, PYTHONHASHSEED=env_seed, PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([sys.executable, ABCGEN] + args, capture_output=True, text=True, env=env)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.root = os.path.join(self.dir.name, "t.as3d")
        with open(os.path.join(self.dir.name, "builtin.as3d"), "w") as f:
            f.write(MINI_BUILTIN)
        with open(self.root, "w") as f:
            f.write(TEST_BLOCK)

    def generate_into(self, name, seed="0", root=None, extra=()):
        out = os.path.join(self.dir.name, name)
        result = run_cli([root or self.root, "--out-dir", out, "--include-prefix", "gen/blocks",
                          "--depfile", os.path.join(out, "t.d")] + list(extra), seed)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def read(self, directory, name, mode="rb"):
        with open(os.path.join(directory, name), mode) as f:
            return f.read()

    def test_two_runs_write_the_same_files(self):
        # Different hash seeds shake out any dependence on set or dict ordering.
        first = self.generate_into("one", seed="1")
        second = self.generate_into("two", seed="2")
        names = sorted(output_names("t").values())
        self.assertEqual(sorted(n for n in os.listdir(first) if n != "t.d"), names)
        for name in names:
            self.assertEqual(self.read(first, name), self.read(second, name), name)

    def test_real_builtin_block_is_the_same_on_every_run(self):
        first = self.generate_into("b1", seed="3", root=BUILTIN)
        second = self.generate_into("b2", seed="4", root=BUILTIN)
        for name in sorted(output_names("builtin").values()):
            self.assertEqual(self.read(first, name), self.read(second, name), name)

    def test_module_sources_include_their_headers_by_the_include_prefix(self):
        out = self.generate_into("out")
        for name, include in [("t_module.h", "gen/blocks/t_ids.h"), ("t_cells.cpp", "gen/blocks/t_module.h"),
                              ("t_shims.cpp", "gen/blocks/t_compiled.h"), ("t_init.cpp", "gen/blocks/t_compiled.h")]:
            self.assertIn(f'#include "{include}"', self.read(out, name, "r"), name)

    def test_outputs_agree_with_each_other(self):
        out = self.generate_into("out")
        data = self.read(out, "t.abc")
        digest = hashlib.sha1(data).digest()
        self.assertEqual(self.read(out, "t.stub"), b"\0\0\0\0" + digest)
        header = self.read(out, "t_ids.h", "r")
        self.assertIn(f"inline constexpr std::uint32_t abcLength = {len(data)};", header)
        digest_text = re.search(r"abcDigest\[20\] = \{([^}]*)\}", header).group(1)
        self.assertEqual(bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", digest_text)), digest)
        source = self.read(out, "t_abc.cpp", "r")
        self.assertIn('#include "gen/blocks/t_ids.h"', source)
        body = source[source.index("abcData[abcLength] = {"):]
        self.assertEqual(bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", body)), data)

    def test_header_names_every_number(self):
        header = self.read(self.generate_into("out"), "t_ids.h", "r")
        for line in ("namespace t {", "inline constexpr std::uint32_t A = 1;",        # cid
                     "inline constexpr std::uint32_t A_f = 4;",                      # mid
                     "inline constexpr std::uint32_t A_f_g = 5;",
                     "inline constexpr std::uint32_t A_f_activationInit = 9;",
                     "inline constexpr std::uint32_t A_v = 1;",                      # slot
                     "inline constexpr std::uint32_t A_f_x = 1;",
                     "inline constexpr std::uint32_t I_f = 0;",                      # ifn
                     "inline constexpr std::uint32_t methodCount = 9;",
                     "inline constexpr std::uint32_t methodSlotCount = 10;",
                     "inline constexpr std::uint32_t entryScript = 1;"):
            self.assertIn(line, header)

    def test_depfile_lists_every_input(self):
        out = self.generate_into("out")
        depfile = self.read(out, "t.d", "r")
        target, _, deps = depfile.partition(":")
        self.assertEqual(target, os.path.join(out, "t_abc.cpp"))
        for needed in (self.root, os.path.join(self.dir.name, "builtin.as3d"), ABCGEN,
                       os.path.join(TOOL_DIR, "generator", "model.py")):
            self.assertIn(os.path.abspath(needed), deps)

    def test_failing_declarations_exit_with_their_messages_and_write_nothing(self):
        with open(self.root, "w") as f:
            f.write(block_source("script entry { package {\n  public class A extends Class {}\n} }"))
        out = os.path.join(self.dir.name, "bad")
        result = run_cli([self.root, "--out-dir", out])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.strip(),
                         f"{self.root}:3: error: A cannot extend Class [VerifyError 1103]")
        self.assertFalse(os.path.exists(out))

    def test_unchecked_writes_the_block_and_warns(self):
        with open(self.root, "w") as f:
            f.write(block_source("script entry { package {\n  public class A extends Class {}\n} }"))
        out = os.path.join(self.dir.name, "raw")
        result = run_cli([self.root, "--out-dir", out, "--unchecked"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(": warning: A cannot extend Class [VerifyError 1103]", result.stderr)
        self.assertTrue(os.path.exists(os.path.join(out, "t.abc")))

    def test_block_name_must_match_the_build(self):
        result = run_cli([self.root, "--out-dir", os.path.join(self.dir.name, "x"), "--block", "game"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("the block is named 't', the build expects 'game'", result.stderr)


class RealBuiltinBlock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = generate(BUILTIN)
        cls.block = decode(cls.out.data)

    def test_round_trips_through_the_decoder(self):
        self.assertEqual(encode(self.block), self.out.data)

    def test_defines_every_required_name_with_object_first(self):
        names = [n.rpartition("::")[2] for n in self.block.class_names()]
        self.assertEqual(names[0], "Object")
        for required in REQUIRED_BUILTIN_NAMES:
            self.assertIn(required, names)

    def test_classes_keep_the_pinned_relative_order(self):
        order = [name.rpartition(".")[2] for name, _ in self.out.block.decl.order]
        names = [n.rpartition("::")[2] for n in self.block.class_names()]
        self.assertEqual(names, [n for n in order if n in names])

    def test_the_entry_script_is_last_and_holds_object(self):
        entry = self.block.scripts[-1]
        classes = [self.block.class_names()[t.class_index] for t in entry["traits"] if t.kind == 4]
        self.assertIn("Object", classes)

    def test_every_activation_has_a_body_and_only_natives_carry_the_flag(self):
        with_activation = {i for i, m in enumerate(self.block.methods) if m["flags"] & 0x02}
        self.assertEqual(with_activation, {b["method"] for b in self.block.bodies})
        natives = {m.id for m in self.out.block.methods if m.code == "native"}
        self.assertEqual(natives, {i for i, m in enumerate(self.block.methods) if m["flags"] & 0x20})


if __name__ == "__main__":
    unittest.main()
