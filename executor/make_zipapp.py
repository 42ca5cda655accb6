"""Makes the one file the program carries of the script server: a zip application of the folder
tavlen_server with server.py as its __main__, run as `python3 -I <file>`.

    python3 make_zipapp.py OUTPUT

The same sources give the same bytes: names in order, one fixed time, fixed modes, stored
uncompressed (compressed bytes may differ between zlib versions)."""

import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "tavlen_server"


def sources():
    """(name in the archive, path) of every file the server runs, tests left out."""
    out = [("__main__.py", os.path.join(HERE, "server.py"))]
    for folder, dirs, files in os.walk(os.path.join(HERE, PACKAGE)):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        for name in files:
            if name.endswith(".py") and not name.endswith("_test.py"):
                path = os.path.join(folder, name)
                out.append((os.path.relpath(path, HERE).replace(os.sep, "/"), path))
    return sorted(out)


def main(output):
    staged = output + ".tmp"
    with zipfile.ZipFile(staged, "w", zipfile.ZIP_STORED) as archive:
        for name, path in sources():
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.create_system = 3
            with open(path, "rb") as f:
                archive.writestr(info, f.read())
    os.replace(staged, output)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_zipapp.py OUTPUT\n")
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
