#!/usr/bin/env python3
"""Checks an unpacked Windows kit against what its README-windows.txt says and what a team relies on:
  - every kit path (the documents of docs\\ among them), file name, command line option, environment variable,
    CMake name, the factory's exported name and the stand-in's port that the README names exist in the kit (or,
    for the debug information, in the debug kit);
  - the panel's DLL has a version resource with the kit's version and its own file name;
  - the DLL carries no DWARF, and its .gnu_debuglink names the .debug file of the debug kit with that file's CRC.
Every fault found is printed; the exit code is 1 when there is any.
  check-windows-kit.py --kit DIR --debug-kit DIR --library NAME --version X.Y.Z --objdump OBJDUMP
                       --options-file FILE"""

import argparse
import fnmatch
import os
import re
import struct
import subprocess
import sys
import zlib

# The kit's top-level folders; a README path that starts with one of them must exist in the kit (docs\ holds the
# documents that README-windows.txt points to).
KIT_FOLDERS = ("bin", "lib", "include", "demo", "licenses", "sources", "docs")
# File name extensions of what a kit can hold; a bare file name with one of them must be somewhere in the kit.
KIT_EXTENSIONS = ("dll", "exe", "cmd", "txt", "pem", "py", "json", "a", "h", "cmake", "qm", "css", "png", "gif", "pri",
                  "prf", "pro", "patch")
# Files the README names that are not the kit's: another program's libcurl, which the panel's never replaces,
# and the host's own project file.
FOREIGN_FILES = {"libcurl-4.dll", "myhost.pro"}
RT_VERSION = 16
RESOURCE_DIRECTORY_INDEX = 2


class Faults:
    def __init__(self):
        self.lines = []

    def add(self, text):
        self.lines.append(text)


def kit_files(root):
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            files.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "\\"))
    return files


def path_exists(root, files, windows_path):
    path = windows_path.rstrip("\\")
    if any(ch in path for ch in "*?"):
        return any(fnmatch.fnmatch(name.lower(), path.lower()) for name in files)
    return os.path.exists(os.path.join(root, *path.split("\\")))


def demo_options(exe):
    """The demo's option names, from its UTF-16 string literals: under Wine its --help goes to a message box."""
    data = open(exe, "rb").read()
    names = re.findall(rb"(?:[a-z]\0)(?:[a-z-]\0)+(?=\0\0)", data)
    return {"--" + name.decode("utf-16-le") for name in names}


def check_readme(readme, kit, debug_kit, files, debug_files, options, library, faults):
    text = open(readme, encoding="utf-8").read().replace("\r\n", "\n")
    names = {os.path.basename(name.replace("\\", "/")).lower() for name in files + debug_files}

    # Paths: "bin\...", "demo\standin\authority.pem", "<exe dir>\Resources\...", "<kit>\lib\cmake\...".
    for match in re.finditer(r"(?<![\w<>\\])(?:<(?:kit|exe dir)>\\)?((?:%s)\\[^\s\"'(),;]*|Resources\\[^\s\"'(),;]*)"
                             % "|".join(KIT_FOLDERS), text):
        path = match.group(1).rstrip(".:")
        if path.startswith("Resources\\"):
            path = "bin\\" + path
        if "<" in path:
            continue
        if not path_exists(kit, files, path) and not path_exists(debug_kit, debug_files, path):
            faults.add("README-windows.txt names %s, which is in neither zip" % path)

    for match in re.finditer(r"(?<![\w\\<$@.-])([\w+-]+(?:\.[\w+-]+)*\.(%s))\b" % "|".join(KIT_EXTENSIONS), text):
        name = match.group(1)
        if name.lower() in FOREIGN_FILES:
            continue
        if name.lower() not in names and not any(fnmatch.fnmatch(n, name.lower()) for n in names):
            faults.add("README-windows.txt names the file %s, which is in neither zip" % name)

    for match in re.finditer(r"(?<![\w-])(--[a-z][a-z-]*)", text):
        if match.group(1) not in options:
            faults.add("README-windows.txt names the option %s, which neither the demo, the stand-in nor "
                       "cmake knows" % match.group(1))

    # Environment variables and CMake names must be the kit's own.
    dll = open(os.path.join(kit, "bin", library + ".dll"), "rb").read()
    for variable in sorted(set(re.findall(r"\b(LUM_[A-Z_]+)\b", text))):
        if variable.encode("ascii") not in dll:
            faults.add("README-windows.txt names %s, which %s.dll never reads" % (variable, library))
    cmake_text = ""
    for name in files:
        if name.startswith(("lib\\cmake\\", "lib\\qmake\\")):
            cmake_text += open(os.path.join(kit, *name.split("\\")), encoding="utf-8").read()
    cmake_names = re.findall(r"\b(lumknowledge_\w+|LumKnowledge(?:Qt6)?(?:::[\w-]+|_[A-Z]\w*))(?![\w.])", text)
    for name in sorted(set(cmake_names)):
        if name.endswith("_DIR"):
            continue  # <Package>_DIR is find_package's own
        target = re.sub(r"^LumKnowledge::(.*)$", r"\1", name)
        if name.startswith("LumKnowledge::") and target != "lumknowledge":
            # The runtime DLLs' targets are named after the DLLs in bin\ (LumKnowledge::lumknowledge-curl).
            if target.lower() + ".dll" not in {n.lower() for n in os.listdir(os.path.join(kit, "bin"))}:
                faults.add("README-windows.txt names the target %s, but bin\\ has no %s.dll" % (name, target))
            continue
        if name not in cmake_text:
            faults.add("README-windows.txt names %s, which neither the kit's CMake package nor its qmake files "
                       "define" % name)

    for symbol in set(re.findall(r"\b(_Z\w*konwledgetWidget\w*)", text)):
        if symbol.encode("ascii") not in dll:
            faults.add("README-windows.txt names the export %s, which %s.dll does not have" % (symbol, library))

    run_standin = open(os.path.join(kit, "demo", "standin", "run_standin.py"), encoding="utf-8").read()
    port = re.search(r"^DEFAULT_PORT = (\d+)$", run_standin, re.MULTILINE).group(1)
    for named in re.findall(r"https://127\.0\.0\.1:(\d+)/", text):
        if named != port:
            faults.add("README-windows.txt names the stand-in's port %s, but run-standin.cmd serves on %s"
                       % (named, port))


def read_version_resource(path):
    """The VS_FIXEDFILEINFO numbers and the StringFileInfo strings of the DLL's RT_VERSION resource."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 8 * RESOURCE_DIRECTORY_INDEX)[0]
    table = optional + optional_size
    # Each section header: name, virtual size, virtual address, raw size, raw offset.
    spans = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for virtual_size, address, raw_size, raw_offset in spans:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise ValueError("RVA %#x is in no section" % rva)

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, base + directory)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield ident, target

    for ident, target in entries(0):
        if ident == RT_VERSION:
            names = list(entries(target & 0x7FFFFFFF))
            languages = list(entries(names[0][1] & 0x7FFFFFFF))
            data_rva, size = struct.unpack_from("<II", data, base + languages[0][1])
            start = offset(data_rva)
            return parse_version_info(data[start:start + size])
    raise ValueError("no version resource")


def parse_version_info(block):
    def align(position):
        return (position + 3) & ~3

    def node(position):
        length, value_length, kind = struct.unpack_from("<HHH", block, position)
        key_end = position + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[position + 6:key_end].decode("utf-16-le")
        value_start = align(key_end + 2)
        return length, value_length, kind, key, value_start

    length, value_length, _, key, value_start = node(0)
    if key != "VS_VERSION_INFO":
        raise ValueError("the resource is %r, not VS_VERSION_INFO" % key)
    fixed = struct.unpack_from("<13I", block, value_start)
    numbers = (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF,
               fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF)
    strings = {}

    def walk(position, end):
        while position < end:
            node_length, node_value_length, kind, node_key, node_value = node(position)
            if node_length == 0:
                break
            node_end = position + node_length
            if kind == 1 and node_value_length and node_key not in ("StringFileInfo",):
                text = block[node_value:node_value + 2 * node_value_length].decode("utf-16-le").rstrip("\0")
                strings[node_key] = text
            if node_key in ("StringFileInfo",) or re.fullmatch(r"[0-9A-Fa-f]{8}", node_key):
                walk(align(node_value), node_end)
            position = align(node_end)

    walk(align(value_start + value_length), length)
    return numbers, strings


def check_version(dll, library, version, faults):
    try:
        numbers, strings = read_version_resource(dll)
    except (ValueError, struct.error, IndexError) as error:
        faults.add("%s: cannot read its version resource: %s" % (os.path.basename(dll), error))
        return
    parts = [int(part) for part in version.split(".")] + [0]
    expected = tuple(parts[:4]) * 2
    if numbers != expected:
        faults.add("%s: file and product version are %s, not %s" % (os.path.basename(dll), numbers, expected))
    wanted = {"FileVersion": version, "ProductVersion": version, "OriginalFilename": library + ".dll"}
    for key, value in wanted.items():
        if strings.get(key) != value:
            faults.add("%s: version string %s is %r, not %r" % (os.path.basename(dll), key, strings.get(key), value))
    if not strings.get("FileDescription"):
        faults.add("%s: the version resource has no FileDescription" % os.path.basename(dll))


def section_names(objdump, path):
    output = subprocess.run([objdump, "-h", path], check=True, stdout=subprocess.PIPE, text=True).stdout
    return set(re.findall(r"^\s*\d+\s+(\S+)", output, re.MULTILINE))


def check_debug_link(objdump, dll, debug_file, faults):
    sections = section_names(objdump, dll)
    if any(name.startswith(".debug_") for name in sections):
        faults.add("%s still has DWARF sections" % os.path.basename(dll))
    if not os.path.isfile(debug_file):
        faults.add("the debug kit has no %s" % os.path.basename(debug_file))
        return
    if ".debug_info" not in section_names(objdump, debug_file):
        faults.add("%s has no .debug_info" % os.path.basename(debug_file))
    dump = subprocess.run([objdump, "-s", "-j", ".gnu_debuglink", dll], check=False, stdout=subprocess.PIPE,
                          text=True).stdout
    # objdump -s lines: " <address> <four groups of 8 hex digits, 36 columns> <text>".
    raw = b""
    for line in dump.splitlines():
        match = re.match(r"^\s[0-9a-f]+\s", line)
        if match:
            raw += bytes.fromhex(line[match.end():match.end() + 36].replace(" ", ""))
    if not raw:
        faults.add("%s has no .gnu_debuglink" % os.path.basename(dll))
        return
    name = raw.split(b"\0", 1)[0].decode("ascii", "replace")
    crc_offset = (len(name) + 1 + 3) & ~3
    crc = struct.unpack_from("<I", raw, crc_offset)[0]
    actual = zlib.crc32(open(debug_file, "rb").read()) & 0xFFFFFFFF
    if name != os.path.basename(debug_file) or crc != actual:
        faults.add("%s links %s with CRC %08x; the debug kit has %s with CRC %08x"
                   % (os.path.basename(dll), name, crc, os.path.basename(debug_file), actual))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kit", required=True)
    parser.add_argument("--debug-kit", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--options-file", required=True, help="the --help texts of the stand-in and of cmake")
    arguments = parser.parse_args(argv)

    faults = Faults()
    files = kit_files(arguments.kit)
    debug_files = kit_files(arguments.debug_kit)
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", open(arguments.options_file, encoding="utf-8").read()))
    options |= demo_options(os.path.join(arguments.kit, "demo", "lumknowledge-demo.exe"))
    check_readme(os.path.join(arguments.kit, "README-windows.txt"), arguments.kit, arguments.debug_kit, files,
                 debug_files, options, arguments.library, faults)
    dll = os.path.join(arguments.kit, "bin", arguments.library + ".dll")
    check_version(dll, arguments.library, arguments.version, faults)
    check_debug_link(arguments.objdump, dll, os.path.join(arguments.debug_kit, "bin", arguments.library + ".dll.debug"),
                     faults)
    for line in faults.lines:
        print("KIT: " + line)
    return 1 if faults.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
