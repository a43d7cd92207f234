#!/usr/bin/env python3
"""Writes src/text/fieldtables.inc: the ranges of letters (general category L*) and of combining marks
(M*) that src/text/fieldcharacters.cpp needs to tell whether a combining mark sits on a letter, from
the Unicode database of the Python that runs it. Run it again when that database should be newer:

    python3 tools/unicode/fieldtables.py > src/text/fieldtables.inc
"""
import sys
import unicodedata


def ranges(prefix):
    found, start, last = [], None, None
    for code in range(0x110000):
        if unicodedata.category(chr(code)).startswith(prefix):
            if start is None:
                start = code
            last = code
        elif start is not None:
            found.append((start, last))
            start = None
    if start is not None:
        found.append((start, last))
    return found


def table(name, what, found):
    lines = [f"// {what}: {len(found)} ranges.", f"constexpr Range {name}[] = {{"]
    row = []
    for first, last in found:
        row.append(f"{{0x{first:04X}, 0x{last:04X}}},")
        if len(row) == 5:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    return "\n".join(lines)


def main():
    print(f"// Made by tools/unicode/fieldtables.py from Unicode {unicodedata.unidata_version}; do not edit.")
    print("// clang-format off")
    print(table("kLetters", "Letters, general category L*", ranges("L")))
    print()
    print(table("kCombiningMarks", "Combining marks, general category M*", ranges("M")))
    print("// clang-format on")
    return 0


if __name__ == "__main__":
    sys.exit(main())
