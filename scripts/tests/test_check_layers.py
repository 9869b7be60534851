"""The include-order check: the folders of small trees, and this repository as it is."""

import contextlib
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

import check_layers  # noqa: E402

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]

FOLDERS = """set(TARMO_FOLDERS
    memory
    vm/exec
    vm/exec/glue
    vm/library # a comment inside the list
    player/core
    player/display
    player/host
    api/events)
"""

# (case, {file: text}, [(file, line, include)] expected to offend)
CASES = [
    ("a folder includes itself and the folders before it",
     {"vm/exec/A.cpp": '#include "vm/exec/B.h"\n#include "memory/M.h"\n',
      "vm/exec/B.h": "", "memory/M.h": ""},
     []),
    ("a folder includes one after it",
     {"memory/M.cpp": '// purpose\n#include "memory/M.h"\n#include "vm/exec/B.h"\n',
      "memory/M.h": "", "vm/exec/B.h": ""},
     [("memory/M.cpp", 3, "vm/exec/B.h")]),
    ("an include resolves to the longest listed folder",
     {"vm/exec/A.cpp": '#include "vm/exec/glue/G.h"\n',
      "vm/exec/glue/G.cpp": '#include "vm/exec/A.h"\n',
      "vm/exec/glue/G.h": "", "vm/exec/A.h": ""},
     [("vm/exec/A.cpp", 1, "vm/exec/glue/G.h")]),
    ("the player's floors form a stack",
     {"player/display/D.cpp": '#include "player/host/H.h"\n#include "player/core/C.h"\n',
      "player/host/H.cpp": '#include "player/display/D.h"\n#include "api/events/E.h"\n',
      "player/core/C.h": "", "player/display/D.h": "", "player/host/H.h": "", "api/events/E.h": ""},
     [("player/display/D.cpp", 1, "player/host/H.h"), ("player/host/H.cpp", 2, "api/events/E.h")]),
    ("tests and fuzz targets reach what they test",
     {"memory/tests/T.cpp": '#include "player/host/H.h"\n',
      "memory/fuzz/F.cpp": '#include "player/host/H.h"\n',
      "player/host/H.h": ""},
     []),
    ("a header beside the source is the folder's own",
     {"memory/M.cpp": '#include "Local.inc"\n', "memory/Local.inc": ""},
     []),
    ("a folder of the repository outside the list",
     {"memory/M.cpp": '#include "testsupport/Fixture.h"\n#include <vector>\n',
      "testsupport/Fixture.h": ""},
     [("memory/M.cpp", 1, "testsupport/Fixture.h")]),
    ("the generated slot structs of a block above",
     {"vm/exec/A.h": '#include "vm/library/builtin_slots.h"\n#include "vm/library/builtin_ids.h"\n'},
     [("vm/exec/A.h", 2, "vm/library/builtin_ids.h")]),
]


def make_tree(root, files):
    (root / "CMakeLists.txt").write_text(FOLDERS)
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for case, files, expected in CASES:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as directory:
                root = pathlib.Path(directory)
                make_tree(root, files)
                found = [(source, line, include) for source, line, include, _ in check_layers.offences(root)]
                self.assertEqual(found, expected)

    def test_program_prints_each_offence_and_fails(self):
        with tempfile.TemporaryDirectory() as directory:
            root = pathlib.Path(directory)
            make_tree(root, {"memory/M.cpp": '#include "api/events/E.h"\n', "api/events/E.h": ""})
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
                status = check_layers.main(["check_layers.py", directory])
            self.assertEqual(status, 1)
            self.assertEqual(out.getvalue(),
                             'memory/M.cpp:1: #include "api/events/E.h": api/events comes after memory\n')

    def test_a_tree_without_the_list_is_refused(self):
        with tempfile.TemporaryDirectory() as directory:
            (pathlib.Path(directory) / "CMakeLists.txt").write_text("project(X)\n")
            with self.assertRaises(ValueError):
                check_layers.offences(directory)

    def test_this_repository_keeps_its_layers(self):
        found = check_layers.offences(REPOSITORY)
        self.assertEqual(found, [], "\n".join(f"{s}:{n}: {i}: {r}" for s, n, i, r in found))


if __name__ == "__main__":
    unittest.main()
