#!/usr/bin/env python3
"""Checks that every library of the program includes only the libraries its row of the layer table
(cmake/TokenpromptLayers.cmake) allows. Reads the table and each target's sources from the JSON the
build writes; an #include "folder/header.h" names the library whose sources hold src/folder/header.h
(or tools/...). Prints one line for each edge the table does not allow, and exits 1 if there is any.

    check_layers.py SOURCE_DIR LAYERS_JSON
"""
import json
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def main():
    root = pathlib.Path(sys.argv[1])
    layers = json.loads(pathlib.Path(sys.argv[2]).read_text())
    owner = {}
    for target, row in layers.items():
        for source in row["sources"]:
            owner[source] = target

    faults = []
    for target, row in layers.items():
        allowed = set(row["allowed"]) | {target}
        for source in row["sources"]:
            text = (root / source).read_text(encoding="utf-8")
            here = pathlib.PurePosixPath(source).parent
            for name in INCLUDE.findall(text):
                candidates = [f"src/{name}", f"{here}/{name}"]
                found = next((owner[c] for c in candidates if c in owner), None)
                if found is None or found in allowed:
                    continue
                may = ", ".join(sorted(row["allowed"]))
                faults.append(f"{source}: includes \"{name}\" of {found}, but {target} may include "
                              + (f"only {may}" if may else "none of the program's libraries"))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer table in cmake/TokenpromptLayers.cmake: "
              "mend the include, or add the edge to the table if it is meant", file=sys.stderr)
        return 1
    print(f"{len(layers)} targets include only the layers below them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
