#!/usr/bin/env python3
"""abcgen: ABC blocks and their id headers from declaration files (*.as3d).

    abcgen.py vm/library/builtin.as3d --out-dir build/gen --include-prefix vm/library

See README.md beside this file for the declaration language and the outputs.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from generator.driver import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
