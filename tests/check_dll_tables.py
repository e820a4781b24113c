#!/usr/bin/env python3
"""The DLL's export and import tables, read from `objdump -p`: a host finds the factory under its GCC mangled
name and nothing internal beside the panel class; the DLL needs only Qt (Core, Gui, Widgets, and Network for the
system's proxy settings), libcurl and Windows' own DLLs, and none of the MinGW runtime DLLs, which are linked in
(a host built with another MinGW GCC has its own)."""

import argparse
import re
import subprocess
import sys

FACTORY = "_Z16konwledgetWidgetP7QWidgetRK7QStringS3_S3_S3_S3_S3_"
# Members, vtable, type info and thunks of the exported class LumKnowledge.
PANEL_CLASS = re.compile(r"^_Z(N|NK|TI|TV|TS|Th[nv]\d+_N|Thn\d+_NK)12LumKnowledge")
MINGW_RUNTIME = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"}
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "user32.dll", "advapi32.dll", "shell32.dll",
                "ole32.dll", "crypt32.dll", "secur32.dll", "bcrypt.dll", "ucrtbase.dll", "gdi32.dll", "imm32.dll",
                "winmm.dll", "version.dll", "dwmapi.dll", "uxtheme.dll"}


def tables(objdump, dll):
    output = subprocess.run([objdump, "-p", dll], check=True, stdout=subprocess.PIPE, text=True).stdout
    imports = re.findall(r"^\s*DLL Name: (\S+)$", output, re.MULTILINE)
    names = output.split("[Ordinal/Name Pointer] Table", 1)
    exports = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", names[1].split("\n\n", 1)[0], re.MULTILINE) \
        if len(names) == 2 else []
    return exports, imports


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--qt-major", required=True, choices=("5", "6"))
    arguments = parser.parse_args(argv)

    exports, imports = tables(arguments.objdump, arguments.dll)
    allowed = WINDOWS_DLLS | {"libcurl-4.dll"} | {"qt%s%s.dll" % (arguments.qt_major, module)
                                                   for module in ("core", "gui", "widgets", "network")}
    failures = []
    if FACTORY not in exports:
        failures.append("the factory %s is not exported" % FACTORY)
    failures += ["%s is exported, but is neither the factory nor the panel class" % name
                 for name in exports if name != FACTORY and not PANEL_CLASS.match(name)]
    if not imports:
        failures.append("no import table found")
    failures += ["imports %s, which must be linked in" % name for name in imports if name in MINGW_RUNTIME]
    failures += ["imports %s, which a host does not have" % name
                 for name in imports if name not in MINGW_RUNTIME and name.lower() not in allowed]
    for failure in failures:
        print("FAIL: " + failure)
    print("exports: %d, imports: %s" % (len(exports), ", ".join(imports)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
