#!/usr/bin/env python3
"""Checks that every folder includes only itself and the folders below it.

The layering order is TARMO_FOLDERS in the top-level CMakeLists.txt: a folder may include
only itself and the folders listed before it. Every `#include "..."` of every source under
those folders is checked, except the sources of `tests/` and `fuzz/` folders, which may
reach anything they test. An include resolves to the longest listed folder that prefixes
its path (so `vm/exec/glue/...` is vm/exec/glue's, not vm/exec's); a path beside the
including file resolves there first. The generated headers of GENERATED_FROM_ABOVE are
included from below.

Each offending include is printed with its file and line, and the exit status is 1 when
there is one.

Usage: check_layers.py [repository root]
"""

import pathlib
import re
import sys

# Headers the build generates from a block's declarations, which the folders whose natives
# the block declares include although the declarations live above them: the built-in
# block's in vm/library describes the native classes of vm/builtins, the player-global
# block's in api/display-compiled those of api/events and the API folders after it, and
# its class ids name the library's classes for the player's toplevel.
GENERATED_FROM_ABOVE = (
    "vm/library/builtin_slots.h",
    "api/display-compiled/playerglobal_slots.h",
    "api/display-compiled/playerglobal_ids.h",
)

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"}
SKIPPED_PARTS = {"tests", "fuzz"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
FOLDER_LIST = re.compile(r"set\(\s*TARMO_FOLDERS\s+([^)]*)\)")


def read_folders(cmake_text):
    """The folders of TARMO_FOLDERS in their order."""
    match = FOLDER_LIST.search(cmake_text)
    if not match:
        raise ValueError("no set(TARMO_FOLDERS ...) in the top-level CMakeLists.txt")
    folders = []
    for line in match.group(1).splitlines():
        folders.extend(line.split("#", 1)[0].split())
    return folders


def owner(path, folders):
    """The listed folder a repository path belongs to (the longest prefix), or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def allowed(source_folder, include_folder, rank):
    return include_folder == source_folder or rank[include_folder] < rank[source_folder]


def checked_sources(root, folders):
    """Every non-test, non-fuzz source under the listed folders, as repository paths."""
    for folder in folders:
        base = root / folder
        if not base.is_dir():
            continue
        for file in sorted(base.rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            relative = file.relative_to(root).as_posix()
            if SKIPPED_PARTS & set(pathlib.PurePosixPath(relative).parts):
                continue
            if owner(relative, folders) == folder:
                yield relative


def resolve(root, source, include):
    """The repository path an include names: beside the source first, else from the root."""
    beside = (pathlib.PurePosixPath(source).parent / include).as_posix()
    if (root / beside).is_file():
        return beside
    return include


def offences(root):
    """(file, line number, include, reason) for every include that breaks the order."""
    root = pathlib.Path(root)
    folders = read_folders((root / "CMakeLists.txt").read_text(encoding="utf-8"))
    rank = {folder: index for index, folder in enumerate(folders)}
    found = []
    for source in checked_sources(root, folders):
        source_folder = owner(source, folders)
        text = (root / source).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            target = resolve(root, source, include)
            include_folder = owner(target, folders)
            if include_folder is None:
                top = target.split("/", 1)[0]
                if "/" in target and (root / top).is_dir():
                    found.append((source, number, include, "a folder outside TARMO_FOLDERS"))
                continue
            if target in GENERATED_FROM_ABOVE:
                continue
            if not allowed(source_folder, include_folder, rank):
                found.append((source, number, include, f"{include_folder} comes after {source_folder}"))
    return found


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = offences(root)
    for source, number, include, reason in found:
        print(f'{source}:{number}: #include "{include}": {reason}')
    if found:
        print(f"{len(found)} include(s) against the layering order of TARMO_FOLDERS", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
