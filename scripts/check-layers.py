#!/usr/bin/env python3
"""Checks that the library's sources read bottom-up: a file of src/<folder>/ includes only headers of the folders
below it (src/log/ and src/file/ none, src/env/ and src/service/ those two, src/panel/ all four and the public
header), and no
library source includes a header that exists only for tests (*_testing.h). Every include that breaks this is
printed with its file and line; the exit code is 1 when there is any.
  check-layers.py [REPOSITORY_ROOT]"""

import os
import re
import sys

# What each folder may include of the library, besides its own files.
MAY_INCLUDE = {
    "log": set(),
    "file": set(),
    "env": {"log", "file"},
    "service": {"log", "file"},
    "panel": {"log", "file", "env", "service", "include"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(root, header, including_folder):
    """The folder a quoted include names: its first part when that is one of the library's folders, the
    including file's own folder for a bare name there, "include" for the public headers, else None (a generated
    header or one outside the library)."""
    first = header.split("/", 1)[0]
    if "/" in header and first in MAY_INCLUDE:
        return first
    if os.path.exists(os.path.join(root, "src", including_folder, header)):
        return including_folder
    if os.path.exists(os.path.join(root, "include", header)):
        return "include"
    return None


def main(argv):
    root = os.path.normpath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    for folder in sorted(MAY_INCLUDE):
        directory = os.path.join(root, "src", folder)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")) or name.endswith(("_testing.h", "_testing.cpp")):
                continue
            for number, line in enumerate(open(os.path.join(directory, name), encoding="utf-8"), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                where = "src/%s/%s:%d: %s" % (folder, name, number, header)
                if header.endswith("_testing.h"):
                    faults.append("%s: a header only for tests" % where)
                    continue
                named = folder_of(root, header, folder)
                if named is not None and named != folder and named not in MAY_INCLUDE[folder]:
                    faults.append("%s: src/%s/ may not include %s" % (where, folder, named))
    for fault in faults:
        print(fault)
    print("%d include rules broken" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
