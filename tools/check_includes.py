#!/usr/bin/env python3
"""Checks that every library includes only its own headers and those of the
libraries it declares in CMake.

All libraries share the source root as their include directory, so a header
of any folder can be included from anywhere and the compiler would not notice
an undeclared edge (client/ reaching into texttable/, say).  The build writes
each library's folder and declared dependencies to a file (see the top-level
CMakeLists.txt); this script reads it and every source of those folders:

  python3 tools/check_includes.py BUILD_DIR/library_layers.txt

A line of that file: target, its folder, its own headers when it is a
header-only library sharing another's folder, and its direct link
dependencies, tab-separated; the lists are ';'-separated.  Exit status 1, with one line per offending
include, when an include names a header of a library not declared.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers(path):
    layers = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip():
            continue
        target, folder, headers, deps = (line.split("\t") + ["", "", ""])[:4]
        layers[target] = {
            "folder": folder,
            "headers": {h for h in headers.split(";") if h},
            "deps": {d for d in deps.split(";") if d},
        }
    return layers


def owner_of(header, layers):
    """The library a file belongs to: the one that lists it among its extra
    headers, else the library of its folder that lists none."""
    for target, layer in layers.items():
        if header in layer["headers"]:
            return target
    for target, layer in layers.items():
        if not layer["headers"] and header.startswith(layer["folder"] + "/"):
            return target
    return None  # not a file of these libraries (a system or test header)


def main():
    layers_file = sys.argv[1]
    root = pathlib.Path(__file__).resolve().parent.parent
    layers = read_layers(layers_file)
    faults = []
    for target, layer in layers.items():
        allowed = {target} | layer["deps"]
        for source in sorted((root / layer["folder"]).glob("*")):
            if source.suffix not in (".h", ".cc"):
                continue
            relative = source.relative_to(root).as_posix()
            if owner_of(relative, layers) != target:
                continue  # another library's header kept in this folder
            for header in INCLUDE.findall(source.read_text()):
                owner = owner_of(header, layers)
                if owner is not None and owner not in allowed:
                    faults.append(f"{relative}: includes {header} of {owner}, "
                                  f"which {target} does not declare")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
