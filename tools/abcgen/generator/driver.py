"""Runs the stages for one block and writes its outputs."""

from __future__ import annotations

import hashlib
import os
import sys
from dataclasses import dataclass, field

from .abcfile import AbcFile
from .abcwriter import write_abc
from .checks import check_block
from .cxxnames import Names, assign_names
from .diagnostics import Diagnostics, GenerationError
from .emit import bytes_source, ids_header
from .emit_module import (ModuleNames, cells_source, compiled_header, init_source, module_header, module_source,
                          shims_source)
from .emit_natives import check_native_declarations, native_counts, natives_source, slots_header
from .layout import BlockLayout, number_block, order_block
from .loadcheck import check_abc
from .lower import lower_block
from .model import Block, build_block
from .parser import parse_block
from .tables import ModuleTables, build_tables

STUB_PREFIX = b"\0\0\0\0"


@dataclass
class BlockOutput:
    block: Block
    layout: BlockLayout
    abc: AbcFile
    data: bytes
    names: Names
    tables: ModuleTables
    inputs: list[str] = field(default_factory=list)
    waived: list[str] = field(default_factory=list)

    @property
    def digest(self) -> bytes:
        return hashlib.sha1(self.data).digest()

    @property
    def stub(self) -> bytes:
        """The body of the movie's DoABC2 tag: four zero bytes, then the block's digest."""
        return STUB_PREFIX + self.digest


class _Loader:
    """Loads blocks with their bases, each once per run."""

    def __init__(self, read_file=None):
        self.read_file = read_file
        self.blocks: dict[str, Block] = {}
        self.loading: list[str] = []
        self.inputs: list[str] = []

    def load(self, root: str, diag: Diagnostics, named_at=None) -> Block:
        key = os.path.realpath(root)
        if key in self.blocks:
            return self.blocks[key]
        if key in self.loading:
            diag.fatal(named_at, f"block '{root}' is its own base")
        self.loading.append(key)
        decl = parse_block(root, diag, self.read_file, named_at)
        # Base blocks must be sound whatever mode this block is generated in.
        bases = [self.load(path, Diagnostics(), loc) for path, loc in decl.bases]
        block = build_block(decl, bases, diag)
        order_block(block, diag)
        check_block(block, diag)
        number_block(block, diag)
        self.inputs.extend(p for p in decl.files if p not in self.inputs)
        self.blocks[key] = block
        self.loading.pop()
        return block


def generate(root: str, unchecked: bool = False, read_file=None) -> BlockOutput:
    """Generates one block from its root declaration file; raises GenerationError."""
    diag = Diagnostics(unchecked=unchecked)
    loader = _Loader(read_file)
    block = loader.load(root, diag)
    layout = block.layout
    abc = lower_block(block, layout)
    check_abc(abc, diag)
    names = assign_names(block, diag)
    check_native_declarations(block, diag)
    tables = build_tables(block, layout, abc, names, diag)
    if block.natives:
        natives_source(block, abc, names, diag, "", "", "")   # reports what no thunk can be written for
    diag.raise_if_errors()
    data = write_abc(abc)
    return BlockOutput(block, layout, abc, data, names, tables, loader.inputs, diag.waived)


def output_names(block_name: str) -> dict[str, str]:
    """Every file written for a block, by role."""
    return {"source": f"{block_name}_abc.cpp", "header": f"{block_name}_ids.h",
            "abc": f"{block_name}.abc", "stub": f"{block_name}.stub",
            "module_header": f"{block_name}_module.h", "compiled_header": f"{block_name}_compiled.h",
            "slots_header": f"{block_name}_slots.h", "cells": f"{block_name}_cells.cpp",
            "module": f"{block_name}_module.cpp", "shims": f"{block_name}_shims.cpp",
            "natives": f"{block_name}_natives.cpp", "init": f"{block_name}_init.cpp"}


def cxx_outputs(out: BlockOutput, include_prefix: str, source: str) -> dict[str, str]:
    """The C++ files of a block, by file name."""
    block = out.block
    files = output_names(block.name)

    def include(role: str) -> str:
        return "/".join(p for p in (include_prefix.strip("/"), files[role]) if p)

    diag = Diagnostics()
    mn = ModuleNames(block, out.names)
    result = {
        files["header"]: ids_header(block, out.layout, out.names, len(out.data), out.digest, source, out.tables),
        files["source"]: bytes_source(block, out.data, include("header"), source),
        files["module_header"]: module_header(block, out.layout, out.tables, mn, include("header"),
                                              native_counts(block), source),
        files["compiled_header"]: compiled_header(block, out.layout, out.tables, out.names, source),
        files["slots_header"]: slots_header(block, source),
        files["cells"]: cells_source(block, out.layout, out.tables, mn, include("module_header"), source),
        files["module"]: module_source(block, out.layout, out.abc, out.tables, mn, include("module_header"),
                                       include("compiled_header"), out.digest, source),
        files["shims"]: shims_source(block, out.layout, out.tables, out.names, include("module_header"),
                                     include("compiled_header"), source),
        files["natives"]: natives_source(block, out.abc, out.names, diag, include("module_header"),
                                         include("slots_header"), source) if block.natives else
        "// " + f"Block '{block.name}' has no natives.\n",
        files["init"]: init_source(block, out.tables, mn, include("module_header"), include("compiled_header"),
                                   source),
    }
    diag.raise_if_errors()
    return result


def write_outputs(out: BlockOutput, out_dir: str, include_prefix: str = "", source_root: str | None = None,
                  depfile: str | None = None) -> list[str]:
    block = out.block
    files = output_names(block.name)
    source = os.path.relpath(block.decl.root, source_root) if source_root else os.path.basename(block.decl.root)
    source = source.replace(os.sep, "/")
    contents = {name: text.encode() for name, text in cxx_outputs(out, include_prefix, source).items()}
    contents[files["abc"]] = out.data
    contents[files["stub"]] = out.stub
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for name, data in contents.items():
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        written.append(path)
    if depfile:
        _write_depfile(depfile, os.path.join(out_dir, files["source"]), out.inputs + _tool_sources())
    return written


def _tool_sources() -> list[str]:
    here = os.path.dirname(os.path.abspath(__file__))
    tool = [os.path.join(here, f) for f in sorted(os.listdir(here)) if f.endswith(".py")]
    return tool + [os.path.join(os.path.dirname(here), "abcgen.py")]


def _write_depfile(path: str, target: str, inputs: list[str]) -> None:
    def escape(p: str) -> str:
        return os.path.abspath(p).replace("\\", "/").replace(" ", "\\ ")
    with open(path, "w", encoding="utf-8") as f:
        f.write(escape(target) + ":")
        for p in inputs:
            f.write(" \\\n  " + escape(p))
        f.write("\n")


def main(argv: list[str] | None = None) -> int:
    import argparse
    parser = argparse.ArgumentParser(
        prog="abcgen", description="Generates an ABC block and its id header from declaration files.")
    parser.add_argument("root", help="the block's root declaration file (the one with 'block <name> {...}')")
    parser.add_argument("--out-dir", required=True, help="where the outputs go")
    parser.add_argument("--block", help="the block's expected name (the header's name must match)")
    parser.add_argument("--include-prefix", default="",
                        help="path under which C++ includes the id header (e.g. vm/library)")
    parser.add_argument("--source-root", help="declaration paths in comments are relative to this")
    parser.add_argument("--depfile", help="write a Makefile-style list of every file read")
    parser.add_argument("--unchecked", action="store_true",
                        help="write the block even where the runtime would reject it (for tests)")
    args = parser.parse_args(argv)
    try:
        out = generate(args.root, unchecked=args.unchecked)
        if args.block and out.block.name != args.block:
            print(f"{out.block.decl.loc}: error: the block is named '{out.block.name}', "
                  f"the build expects '{args.block}'", file=sys.stderr)
            return 1
        for message in out.waived:
            print(message.replace(": error: ", ": warning: ", 1), file=sys.stderr)
        write_outputs(out, args.out_dir, args.include_prefix, args.source_root, args.depfile)
    except GenerationError as e:
        for message in e.messages:
            print(message, file=sys.stderr)
        return 1
    return 0
