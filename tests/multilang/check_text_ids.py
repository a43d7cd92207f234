#!/usr/bin/env python3
"""The list of text ids in use against the lookups in the sources, and both catalogues against the list.

    check_text_ids.py SOURCE_DIR CATALOGUE_DIR
Exits 1 and names every difference. Run by ctest as text_ids.
"""
import pathlib
import re
import sys
import unittest

# A lookup with a literal id: __(2013, ...) or the windows' catalogueText(30008, ...).
LITERAL_LOOKUP = re.compile(r"\b(?:__|catalogueText)\(\s*(\d+)\s*,")
# A row of the notice table: {code, text id, default text, filling}; id 0 means the text is fixed.
NOTICE_ROW = re.compile(r"\{\s*\d+\s*,\s*(\d+)\s*,\s*\"")
# Every other __( call must be one of these, whose ids the patterns above already collect.
KNOWN_INDIRECT = ("__(id,", "__(notice.textId,")
ANY_LOOKUP = re.compile(r"\b__\(\s*([^,]*),")
CONVERSION = re.compile(r"%%|%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z)?[a-zA-Z]")


def ids_in_sources(source_dir):
    """Returns (ids, problems): the ids looked up under source_dir, and lookups the scan cannot read."""
    ids, problems = set(), []
    for path in sorted(source_dir.rglob("*.cpp")):
        if "multilang" in path.parts:
            continue  # the catalogue itself, not a caller
        text = path.read_text(encoding="utf-8")
        ids.update(int(found) for found in LITERAL_LOOKUP.findall(text))
        if path.name == "mymessagebox.cpp":
            ids.update(int(found) for found in NOTICE_ROW.findall(text) if found != "0")
        for call in ANY_LOOKUP.finditer(text):
            argument = call.group(1).strip()
            if not argument.isdigit() and "__(" + argument + "," not in KNOWN_INDIRECT:
                problems.append(f"{path.name}: lookup with an id the scan cannot read: {call.group(0)}")
    return ids, problems


def listed_ids(list_file):
    """The id list: {id: [conversions]}, one id a line, '#' starts a comment."""
    listed = {}
    for line in list_file.read_text(encoding="utf-8").splitlines():
        fields = line.split("#", 1)[0].split()
        if fields:
            listed[int(fields[0])] = fields[1:]
    return listed


def catalogue_strings(catalogue):
    """The [strings] section of a catalogue: {id: text}, keys as the program reads them."""
    strings, section = {}, None
    for line in catalogue.read_bytes().decode("utf-8").split("\n"):
        stripped = line.lstrip(" \t\r")
        if not stripped or stripped[0] in "#;":
            continue
        if stripped.startswith("["):
            section = stripped[1 : stripped.rindex("]")]
        elif "=" in line and section == "strings":
            key, value = line.split("=", 1)
            key = key.strip(" \t\r")
            if key in strings:
                raise ValueError(f"{catalogue.name}: {key} twice; the program would not load the file")
            strings[key] = value
    return strings


class TextIds(unittest.TestCase):
    source_dir = None
    catalogue_dir = None

    def setUp(self):
        self.listed = listed_ids(self.catalogue_dir / "text-ids.txt")

    def test_list_matches_the_lookups(self):
        used, problems = ids_in_sources(self.source_dir)
        self.assertEqual(problems, [])
        self.assertGreater(len(used), 20, "the scan found almost no lookups: has the code moved?")
        self.assertEqual(sorted(used - self.listed.keys()), [], "looked up but not listed")
        self.assertEqual(sorted(self.listed.keys() - used), [], "listed but never looked up")

    def test_catalogues_hold_exactly_the_listed_ids(self):
        for name in ("vamlo_2052.lng", "vamlo_1033.lng"):
            with self.subTest(catalogue=name):
                strings = catalogue_strings(self.catalogue_dir / name)
                self.assertTrue(all(key.isdigit() and str(int(key)) == key for key in strings), strings.keys())
                self.assertEqual(sorted(int(key) for key in strings), sorted(self.listed))
                for key, text in strings.items():
                    self.assertTrue(text.strip(), f"{name}: {key} is empty")
                    self.assertNotIn("\r", text, f"{name}: {key} ends in CR")
                    conversions = [c for c in CONVERSION.findall(text) if c != "%%"]
                    self.assertEqual(conversions, self.listed[int(key)], f"{name}: conversions of {key}")

    def test_catalogues_are_files_the_program_loads(self):
        for name, code_page in (("vamlo_2052.lng", "2052"), ("vamlo_1033.lng", "1033")):
            with self.subTest(catalogue=name):
                text = (self.catalogue_dir / name).read_bytes()
                self.assertFalse(text.startswith(b"\xef\xbb\xbf"), "a byte-order mark hides the first line")
                self.assertIn(f"\nCodePage={code_page}\n".encode(), text)
                self.assertIn(b"\nLanguage=", text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TextIds.source_dir = pathlib.Path(sys.argv[1])
    TextIds.catalogue_dir = pathlib.Path(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
