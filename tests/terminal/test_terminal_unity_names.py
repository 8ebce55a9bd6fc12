"""terminal_unity_names.py: the source tree's units keep their helpers' names to
themselves, and the check finds two units' helpers of one name (planted in a small tree
of its own).

    test_terminal_unity_names.py <source root>
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_unity_names  # noqa: E402
from planted_tree import check_planted  # noqa: E402

SOURCE_ROOT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

# name, the first unit's text, the second unit's text, whether the check refuses
ANON = "namespace terminal {\n\nnamespace {\n\n%s\n\n}  // namespace\n\n}  // namespace terminal\n"
CASES = [
    ("other_names", ANON % "int width(int c) { return c; }",
     ANON % "int height(int c) { return c; }", False),
    ("public_functions_of_one_name", "namespace terminal {\nint width(int c) { return c; }\n}\n",
     "namespace terminal {\nint width(double c) { return 1; }\n}\n", False),
    ("one_name_inside_a_function", ANON % "int a() {\n  int n = 1;\n  return n;\n}",
     ANON % "int b() {\n  int n = 2;\n  return n;\n}", False),
    ("functions_of_other_parameters", ANON % "int width(int c) { return c; }",
     ANON % "double width(double c) { return c; }", True),
    ("function_templates", ANON % "template <size_t N>\nstd::string bytes(const char (&f)[N]) {}",
     ANON % "template <size_t N>\nQString bytes(const char (&f)[N]) {}", True),
    ("constants", ANON % "constexpr uint32_t kRed = 255;",
     ANON % "constexpr const char* kRed = \"#ff0000\";", True),
    ("types", ANON % "struct Column {\n  const char* field;\n};",
     ANON % "struct Column {\n  int width;\n};", True),
    ("static_functions", "static int width(int c) { return c; }\n",
     "static int width(long c) { return 1; }\n", True),
]


class TerminalUnityNames(unittest.TestCase):
    @unittest.skipIf(SOURCE_ROOT is None, "no source root given")
    def test_source_tree_has_no_clash(self):
        self.assertEqual(terminal_unity_names.clashes(SOURCE_ROOT), [])

    def test_planted_units(self):
        for name, first, second, refused in CASES:
            with self.subTest(name):
                check_planted(self, [("data/a.cpp", first), ("trading/b.cpp", second)],
                              terminal_unity_names.clashes, terminal_unity_names.main, refused,
                              "trading/b.cpp")


if __name__ == "__main__":
    unittest.main()
