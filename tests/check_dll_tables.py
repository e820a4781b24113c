#!/usr/bin/env python3
"""The DLL's export and import tables, read from `objdump -p`: a host finds the factory under its GCC mangled
name and nothing internal beside the panel class; the DLL is of the host's architecture and needs only Qt (Core,
Gui, Widgets, and Network for the system's proxy settings), libcurl and Windows' own DLLs, and none of the MinGW
runtime DLLs, which are linked in (a host built with another MinGW GCC has its own). Neither the DLL nor the
libcurl beside it imports a function that a Windows at the build's floor lacks."""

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
# objdump's name of each architecture's PE format.
FILE_FORMATS = {"x86_64": "pei-x86-64", "i686": "pei-i386"}

# Windows versions as NTDDI_VERSION values, named as in MinGW-w64's sdkddkver.h (WIN10_RS1 is Windows 10 1607,
# WIN10_RS4 1803, WIN10_RS5 1809, WIN10_VB 2004, WIN10_MN 20H2; WIN10_FE is the release of Windows Server 2022).
WIN8, WINBLUE, WIN10 = 0x06020000, 0x06030000, 0x0A000000
WIN10_RS1, WIN10_RS4, WIN10_RS5, WIN10_VB, WIN10_MN, WIN10_FE = (0x0A000002, 0x0A000005, 0x0A000006, 0x0A000008,
                                                                 0x0A000009, 0x0A00000A)
# Functions that a Windows older than the given one lacks, from the version guards around their declarations in
# MinGW-w64's headers (_WIN32_WINNT, WINVER, NTDDI_VERSION). Building for the floor hides most of them, but not
# all: the headers declare WaitOnAddress and GetSystemTimePreciseAsFileTime for every desktop build, and a
# library built elsewhere (libcurl, the static runtime) brings its own imports.
NEWER_FUNCTIONS = {
    # fileapi.h, processthreadsapi.h, winbase.h, memoryapi.h: _WIN32_WINNT >= 0x0602
    "CreateFile2": WIN8,
    "GetCurrentThreadStackLimits": WIN8,
    "GetProcessMitigationPolicy": WIN8,
    "SetProcessMitigationPolicy": WIN8,
    "GetProcessInformation": WIN8,
    "SetProcessInformation": WIN8,
    "GetThreadInformation": WIN8,
    "SetThreadInformation": WIN8,
    "GetFirmwareType": WIN8,
    "PrefetchVirtualMemory": WIN8,
    "UnmapViewOfFileEx": WIN8,
    # sysinfoapi.h and synchapi.h: declared without a guard, new in Windows 8 (synchapi's come from the API set
    # api-ms-win-core-synch-l1-2-0, which Windows 7 does not have)
    "GetSystemTimePreciseAsFileTime": WIN8,
    "WaitOnAddress": WIN8,
    "WakeByAddressSingle": WIN8,
    "WakeByAddressAll": WIN8,
    # memoryapi.h: _WIN32_WINNT >= _WIN32_WINNT_WINBLUE; shellscalingapi.h: NTDDI_VERSION >= NTDDI_WINBLUE
    "DiscardVirtualMemory": WINBLUE,
    "OfferVirtualMemory": WINBLUE,
    "ReclaimVirtualMemory": WINBLUE,
    "GetDpiForMonitor": WINBLUE,
    "SetProcessDpiAwareness": WINBLUE,
    # memoryapi.h: _WIN32_WINNT >= _WIN32_WINNT_WIN10
    "VirtualAllocFromApp": WIN10,
    "OpenFileMappingFromApp": WIN10,
    # winuser.h: WINVER >= 0x0605 (the per-monitor DPI functions of Windows 10 1607)
    "GetDpiForWindow": WIN10_RS1,
    "GetDpiForSystem": WIN10_RS1,
    "SetProcessDpiAwarenessContext": WIN10_RS1,
    "AdjustWindowRectExForDpi": WIN10_RS1,
    "GetSystemMetricsForDpi": WIN10_RS1,
    # memoryapi.h, processthreadsapi.h: NTDDI_VERSION >= NTDDI_WIN10_RS4, _RS5, _VB, _MN, _FE
    "VirtualAlloc2": WIN10_RS4,
    "MapViewOfFile3": WIN10_RS4,
    "CreateFileMapping2": WIN10_RS5,
    "SetProcessDynamicEHContinuationTargets": WIN10_VB,
    "QueueUserAPC2": WIN10_MN,
    "SetProcessDynamicEnforcedCetCompatibleRanges": WIN10_FE,
}
# API sets that Windows 7 does not have (Windows 8 brought these names).
NEWER_DLLS = {"api-ms-win-core-synch-l1-2-0.dll": WIN8, "api-ms-win-core-path-l1-1-0.dll": WIN8,
              "shcore.dll": WINBLUE}


def read_tables(objdump, dll):
    """Returns the file format, the exported names and the imported functions by DLL name."""
    output = subprocess.run([objdump, "-p", dll], check=True, stdout=subprocess.PIPE, text=True).stdout
    file_format = re.search(r"file format (\S+)", output)
    imports = {}
    for block in re.finditer(r"^\s*DLL Name: (\S+)\n(.*?)(?:\n\s*\n|\Z)", output, re.MULTILINE | re.DOTALL):
        imports[block.group(1)] = re.findall(r"^\s*[0-9a-f]+\s+\d+\s+(\S+)$", block.group(2), re.MULTILINE)
    names = output.split("[Ordinal/Name Pointer] Table", 1)
    exports = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", names[1].split("\n\n", 1)[0], re.MULTILINE) \
        if len(names) == 2 else []
    return file_format.group(1) if file_format else None, exports, imports


def below_floor(dll, imports, floor):
    """What a Windows at the floor lacks among the imports of dll."""
    failures = []
    for library, functions in imports.items():
        if NEWER_DLLS.get(library.lower(), 0) > floor:
            failures.append("%s imports %s, which Windows before 0x%08X lacks"
                            % (dll, library, NEWER_DLLS[library.lower()]))
        failures += ["%s imports %s from %s, which Windows before 0x%08X lacks"
                     % (dll, function, library, NEWER_FUNCTIONS[function])
                     for function in functions if NEWER_FUNCTIONS.get(function, 0) > floor]
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--qt-major", required=True, choices=("5", "6"))
    parser.add_argument("--arch", required=True, choices=sorted(FILE_FORMATS))
    parser.add_argument("--floor", required=True, type=lambda text: int(text, 16),
                        help="the oldest Windows the build runs on, as an NTDDI_VERSION (0x06010000 is Windows 7)")
    parser.add_argument("--curl-dll-name", required=True,
                        help="the panel's own name of its libcurl DLL; no other libcurl may be imported")
    parser.add_argument("--imported-dll", action="append", default=[],
                        help="a DLL that ships beside the panel (libcurl): its architecture and floor are checked")
    arguments = parser.parse_args(argv)

    file_format, exports, imports = read_tables(arguments.objdump, arguments.dll)
    allowed = WINDOWS_DLLS | {arguments.curl_dll_name.lower()} | {"qt%s%s.dll" % (arguments.qt_major, module)
                                                   for module in ("core", "gui", "widgets", "network")}
    failures = []
    if file_format != FILE_FORMATS[arguments.arch]:
        failures.append("%s is %s, not %s" % (arguments.dll, file_format, FILE_FORMATS[arguments.arch]))
    if FACTORY not in exports:
        failures.append("the factory %s is not exported" % FACTORY)
    failures += ["%s is exported, but is neither the factory nor the panel class" % name
                 for name in exports if name != FACTORY and not PANEL_CLASS.match(name)]
    if not imports:
        failures.append("no import table found")
    failures += ["imports %s, which must be linked in" % name for name in imports if name in MINGW_RUNTIME]
    failures += ["imports %s, which a host does not have" % name
                 for name in imports if name not in MINGW_RUNTIME and name.lower() not in allowed]
    # A libcurl under a shared name (libcurl-4.dll) would be whichever copy the host's directory holds.
    if arguments.curl_dll_name.lower() not in {name.lower() for name in imports}:
        failures.append("does not import its libcurl as %s" % arguments.curl_dll_name)
    failures += below_floor(arguments.dll, imports, arguments.floor)
    print("exports: %d, imports: %s" % (len(exports), ", ".join(imports)))

    for dll in arguments.imported_dll:
        dll_format, _, dll_imports = read_tables(arguments.objdump, dll)
        if dll_format != FILE_FORMATS[arguments.arch]:
            failures.append("%s is %s, not %s" % (dll, dll_format, FILE_FORMATS[arguments.arch]))
        if not dll_imports:
            failures.append("%s: no import table found" % dll)
        failures += below_floor(dll, dll_imports, arguments.floor)
        print("%s imports: %s" % (dll, ", ".join(dll_imports)))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
