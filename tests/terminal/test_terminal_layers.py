"""terminal_layers.py: the source tree keeps the terminal's layers, and the check finds an
include that breaks them (planted in a small tree of its own).

    test_terminal_layers.py <source root>
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_layers  # noqa: E402
from planted_tree import check_planted  # noqa: E402

SOURCE_ROOT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

# name, the including file (below terminal/), the included file, whether the check refuses
CASES = [
    ("own_folder", "widgets/a.cpp", "widgets/b.h", False),
    ("view_uses_lower_layers", "trading/a.cpp", "data/b.h", False),
    ("program_uses_a_view", "app/a.cpp", "settings/b.h", False),
    ("layer_uses_the_one_below", "export/a.cpp", "data/b.h", False),
    ("lower_layer_uses_a_view", "data/a.cpp", "trading/b.h", True),
    ("lower_layer_header_uses_a_view", "widgets/a.h", "accounts/b.h", True),
    ("layer_uses_the_one_above", "data/a.h", "export/b.h", True),
    ("lower_layer_uses_the_program", "bridge/a.cpp", "app/b.h", True),
    ("view_uses_a_sibling_view", "trading/a.cpp", "accounts/b.h", True),
    ("view_uses_the_program", "copytrading/a.cpp", "app/b.h", True),
    ("folder_without_a_place", "misc/a.cpp", "data/b.h", True),
    ("include_of_a_folder_without_a_place", "app/a.cpp", "misc/b.h", True),
    ("top_uses_a_layer", "pch.h", "data/b.h", True),
]


class TerminalLayers(unittest.TestCase):
    @unittest.skipIf(SOURCE_ROOT is None, "no source root given")
    def test_source_tree_keeps_the_layers(self):
        self.assertEqual(terminal_layers.violations(SOURCE_ROOT), [])

    def test_planted_includes(self):
        for name, including, included, refused in CASES:
            with self.subTest(name):
                files = [(included, "#pragma once\n"),
                         (including, f'#include <QString>\n#include "terminal/{included}"\n')]
                check_planted(self, files, terminal_layers.violations, terminal_layers.main,
                              refused, including)


if __name__ == "__main__":
    unittest.main()
