#!/usr/bin/env python3
"""Checks a Windows program directory laid out for deployment: every DLL that its executables, DLLs and Qt
plug-ins import is either beside the executable or one of Windows' own. Qt's, the MinGW runtime's, libcurl's
and the panel's DLLs are never Windows' own, so one of them missing fails the check. --host-provides names the
DLLs that the host brings itself (its Qt, for the kit's bin/, which holds no Qt).
  check-windows-deployment.py --objdump OBJDUMP [--host-provides REGEX] DIR"""

import argparse
import os
import re
import subprocess
import sys

# Names that only a deployment brings; anything else is taken to be Windows' own (kernel32.dll, user32.dll...).
DEPLOYED = re.compile(r"^(qt\d|lib|lumknowledge)", re.IGNORECASE)


def imports(objdump, path):
    output = subprocess.run([objdump, "-p", path], check=True, stdout=subprocess.PIPE, text=True).stdout
    return re.findall(r"^\s*DLL Name: (\S+)$", output, re.MULTILINE)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--host-provides", help="a regular expression of the DLL names the host ships itself")
    parser.add_argument("directory")
    arguments = parser.parse_args(argv)

    beside = {name.lower() for name in os.listdir(arguments.directory) if name.lower().endswith(".dll")}
    host_provides = re.compile(arguments.host_provides, re.IGNORECASE) if arguments.host_provides else None
    binaries = []
    for root, _, names in os.walk(arguments.directory):
        binaries += [os.path.join(root, name) for name in names if name.lower().endswith((".exe", ".dll"))]
    missing = []
    for binary in sorted(binaries):
        for name in imports(arguments.objdump, binary):
            if host_provides and host_provides.search(name):
                continue
            if DEPLOYED.match(name) and name.lower() not in beside:
                missing.append("%s imports %s, which is not beside the executable"
                               % (os.path.relpath(binary, arguments.directory), name))
    for line in missing:
        print("MISSING: " + line)
    if not binaries:
        print("no executables or DLLs in %s" % arguments.directory)
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
