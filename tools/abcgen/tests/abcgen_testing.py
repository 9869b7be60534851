"""Shared helpers of the generator's tests: in-memory declaration files, a small built-in
block to build on, and error expectations located by a marker comment."""

from __future__ import annotations

import os
import sys
import unittest

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_ROOT = os.path.dirname(os.path.dirname(TOOL_DIR))
if TOOL_DIR not in sys.path:
    sys.path.insert(0, TOOL_DIR)

import abcdecode  # noqa: E402
from generator.diagnostics import GenerationError  # noqa: E402
from generator.driver import BlockOutput, generate  # noqa: E402

# The names the runtime binds from the built-in block, declared as plainly as possible,
# plus Object's three methods and Class's prototype getter, which the numbering of every
# other class starts from.
MINI_BUILTIN = """\
block builtin { builtin; natives; }
script entry {
  package {
    public dynamic class Object {
      AS3 native function isPrototypeOf(V:* = undefined):Boolean;
      AS3 native function hasOwnProperty(V:* = undefined):Boolean;
      AS3 native function propertyIsEnumerable(V:* = undefined):Boolean;
    }
    public class Class { public native function get prototype():*; }
    public dynamic class Function {
      public native function get prototype():*;
      public native function set prototype(p:*):void;
      private static function emptyCtor():* { activation {} function empty():void; }
    }
    public final class Namespace { public native function get uri():String; }
    public final class Boolean {}
    public final class Number {}
    public final class int {}
    public final class uint {}
    public final class String {}
    public dynamic class Array {}
    public final class MethodClosure extends Function {}
    public final class Math {}
    public dynamic class Error {}
    public dynamic class RegExp {}
    public final dynamic class Date {}
    public final class XML {}
    public final class XMLList {}
    public final class QName {}
    public namespace AS3 = "http://tarmo.invalid/AS3/2006/builtin";
  }
  package __AS3__.vec {
    public final class Vector {}
    public final class Vector$object {}
    public final class Vector$int {}
    public final class Vector$uint {}
    public final class Vector$double {}
  }
}
"""

BLOCK_FILE = "block.as3d"
MARKER = "//!"


def block_source(body: str, options: str = "") -> str:
    """A test block built on the small built-in block."""
    return f'block t {{ base "builtin.as3d"; {options} }}\n{body}'


def run(source: str, files: dict[str, str] | None = None, unchecked: bool = False,
        root: str = BLOCK_FILE) -> BlockOutput:
    texts = {"builtin.as3d": MINI_BUILTIN, root: source}
    texts.update(files or {})

    def read(path: str) -> str:
        key = os.path.normpath(path)
        if key not in texts:
            raise FileNotFoundError(2, "No such file or directory", path)
        return texts[key]
    return generate(root, unchecked=unchecked, read_file=read)


def run_block(body: str, options: str = "", **kw) -> BlockOutput:
    return run(block_source(body, options), **kw)


def decoded(out: BlockOutput) -> abcdecode.Block:
    return abcdecode.decode(out.data)


def marked_line(source: str) -> int:
    for number, line in enumerate(source.splitlines(), 1):
        if MARKER in line:
            return number
    raise AssertionError("the source has no //! marker")


class GeneratorTestCase(unittest.TestCase):
    def errors(self, source: str, **kw) -> list[str]:
        with self.assertRaises(GenerationError, msg="the declarations were accepted") as ctx:
            run(source, **kw)
        return ctx.exception.messages

    def assertFailsAtMarker(self, source: str, fragment: str, verify_error: int | None = None,
                            case: str = "", **kw) -> None:
        """The generation fails with an error at the marked line that contains `fragment`
        and names the runtime's VerifyError number, when there is one."""
        messages = self.errors(source, **kw)
        where = f"{BLOCK_FILE}:{marked_line(source)}: error: "
        suffix = f"[VerifyError {verify_error}]" if verify_error is not None else ""
        for m in messages:
            if m.startswith(where) and fragment in m and m.endswith(suffix):
                if verify_error is None:
                    self.assertNotIn("[VerifyError", m, case)
                return
        self.fail(f"{case}: no error at {where!r} with {fragment!r} {suffix}; got:\n" + "\n".join(messages))
