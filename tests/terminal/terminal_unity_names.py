"""The names of the terminal's units' own helpers: each one in one unit only.

    terminal_unity_names.py <source root>

terminal_core compiles its units in unity batches (terminal/CMakeLists.txt), so the
helpers a unit keeps to itself (in its anonymous namespace, or static) share a
translation unit with those of the units batched with it. Two helpers of one name in
one batch either stop the build or, worse, overload each other and a call takes the
other unit's helper. The batches move as units come and go, so a helper's name is to be
the only one of its kind across terminal/. Prints every name declared by more than one
unit and exits 1; exits 0 when there is none.
"""
import os
import re
import sys

ANONYMOUS_BEGIN = re.compile(r"^namespace\s*\{")
ANONYMOUS_END = re.compile(r"^\}\s*//\s*namespace\s*$")
# A declaration at column 0: a function, constant or variable (name followed by "(", "=",
# "[" or "{"), or a type or alias.
DECLARATION = re.compile(
    r"^(?=\S)(?:static\s+)?(?:inline\s+)?(?:constexpr\s+)?(?:const\s+)?"
    r"[\w:<>,*& ]+?[\s*&]+(\w+)\s*(?:\(|=|\[|\{)")
TYPE = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union|using)\s+(\w+)")
NOT_NAMES = {"if", "for", "while", "return", "switch", "operator"}


def own_names(path):
    """(name, line number) of each helper the unit keeps to itself."""
    names = []
    inside = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            if ANONYMOUS_BEGIN.match(line):
                inside = True
                continue
            if inside and ANONYMOUS_END.match(line):
                inside = False
                continue
            if not inside and not line.startswith("static "):
                continue
            match = DECLARATION.match(line) or TYPE.match(line)
            if match and match.group(1) not in NOT_NAMES:
                names.append((match.group(1), number))
    return names


def clashes(source_root):
    """Each name of more than one unit as one line "<file>:<line>: <what>"."""
    terminal = os.path.join(source_root, "terminal")
    units = {}
    for folder, subfolders, files in os.walk(terminal):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(".cpp"):
                path = os.path.join(folder, name)
                units["terminal/" + os.path.relpath(path, terminal).replace(os.sep, "/")] = path
    first = {}  # name -> the first unit declaring it and its line
    found = []
    for shown, path in sorted(units.items()):
        for name, number in own_names(path):
            if name not in first:
                first[name] = (shown, number)
            elif first[name][0] != shown:
                found.append(f"{shown}:{number}: {name} is also a helper of "
                             f"{first[name][0]}:{first[name][1]}")
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = clashes(argv[1])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} helper name(s) of the terminal's units clash in its unity "
              f"batches: give each a name of its own")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
