"""The terminal's layers: which folder of terminal/ may include which.

    terminal_layers.py <source root>

Prints every include that breaks the layers and exits 1; exits 0 when there is none.
A file may include its own folder and every layer below it: a lower layer never
includes a view or the program, and a view never includes a sibling view. The files
at terminal/'s top (the precompiled header) include none of the terminal's own.
A folder missing from LAYERS is an error too, so a new folder is given its place here
(and in docs/terminal.md) when it is made.
"""
import os
import re
import sys

# From the bottom up; the folders of one entry are siblings (views) and may not include
# each other.
LAYERS = [
    ("bridge",),
    ("data",),
    ("export",),
    ("widgets",),
    ("accounts", "copytrading", "settings", "trading"),
    ("app",),
]
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
TOP = ""  # files directly in terminal/
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]terminal/([^">]+)[">]')


def folder_of(relative_path):
    """The layer folder of a path below terminal/ ("data/dataset.h" -> "data")."""
    parts = relative_path.split("/")
    return parts[0] if len(parts) > 1 else TOP


def may_include(source_folder, target_folder):
    if source_folder == target_folder:
        return True
    if source_folder == TOP or target_folder == TOP:
        return False
    return LEVEL[target_folder] < LEVEL[source_folder]


def describe(folder):
    if folder == TOP:
        return "terminal/'s top"
    level = LEVEL[folder]
    if len(LAYERS[level]) > 1:
        return f"{folder} (a view)"
    return folder


def violations(source_root):
    """Each broken rule as one line "<file>:<line>: <what>"."""
    terminal = os.path.join(source_root, "terminal")
    found = []
    for folder, subfolders, files in os.walk(terminal):
        subfolders.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, terminal).replace(os.sep, "/")
            shown = "terminal/" + relative
            source_folder = folder_of(relative)
            if source_folder != TOP and source_folder not in LEVEL:
                found.append(f"{shown}:1: folder {source_folder}/ has no place in the layers")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    target_folder = folder_of(target)
                    if target_folder != TOP and target_folder not in LEVEL:
                        found.append(f"{shown}:{number}: includes terminal/{target}, whose "
                                     f"folder has no place in the layers")
                    elif not may_include(source_folder, target_folder):
                        found.append(f"{shown}:{number}: includes terminal/{target}: "
                                     f"{describe(source_folder)} may not use "
                                     f"{describe(target_folder)}")
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = violations(argv[1])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) break the terminal's layers (docs/terminal.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
