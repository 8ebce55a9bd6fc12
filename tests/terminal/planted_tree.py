"""The terminal's source checks tried on a small tree of their own: files planted below
terminal/ in a temporary folder, the check's findings and its exit status compared."""
import contextlib
import io
import os
import tempfile


def plant(root, files):
    """Writes each (path below terminal/, text) of files under root."""
    for relative, text in files:
        path = os.path.join(root, "terminal", relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def check_planted(test, files, find, main, refused, refused_file):
    """Plants files, then runs find(root) and main(["", root]): a refused tree names
    refused_file (below terminal/) in a finding and exits 1; any other finds nothing and
    exits 0."""
    with tempfile.TemporaryDirectory() as root:
        plant(root, files)
        found = find(root)
        with contextlib.redirect_stdout(io.StringIO()):
            status = main(["", root])
    if refused:
        test.assertTrue(any(line.startswith(f"terminal/{refused_file}:") for line in found),
                        found)
        test.assertEqual(status, 1)
    else:
        test.assertEqual(found, [])
        test.assertEqual(status, 0)
