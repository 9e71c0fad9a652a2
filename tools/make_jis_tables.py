#!/usr/bin/env python3
"""Makes the driver table file for the PC-9801 JIS keyboard.

Reads the key-by-key description (samples/jis-keyboard.txt) and writes the
table file (samples/jis.tables) in the format of docs/driver-tables.md: one
table set, number 0, with the ten tables of the shift combinations.

    tools/make_jis_tables.py samples/jis-keyboard.txt samples/jis.tables
"""
import sys

GRPH_GLYPH = "\\xE0"  # the glyph of the GRPH key, written as a string escape


def read_description(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if len(words) != 6:
                sys.exit(f"{path}:{number}: expected 6 columns, found {len(words)}")
            code = int(words[0].rstrip("hH"), 16)
            if code in keys:
                sys.exit(f"{path}:{number}: key {code:02X}h given twice")
            keys[code] = dict(zip(("plain", "shift", "kana", "kshift", "ctrl"), words[1:]))
    missing = [c for c in range(0x34) if c not in keys]
    if missing:
        sys.exit(f"{path}: keys missing: " + " ".join(f"{c:02X}h" for c in missing))
    return keys


def is_letter(entry):
    c = entry["plain"]
    return len(c) == 1 and "a" <= c <= "z"


def caps(entry, shifted):
    # CAPS gives capitals on the letter keys; SHIFT with CAPS small letters.
    if is_letter(entry):
        return entry["plain"] if shifted else entry["shift"]
    return entry["shift"] if shifted else entry["plain"]


def grph(entry):
    c = entry["plain"]
    if len(c) > 1:  # a glyph code: the key's own name glyph
        return c
    if c in '"\\':
        c = "\\" + c
    return f'"{GRPH_GLYPH}{c}"'


def ctrl(entry):
    c = entry["ctrl"]
    if c == "-":
        return "none"
    value = int(c.rstrip("hH"), 16)
    # Glyphs 00h and 01h are the kana and SHIFT keys: write those two codes
    # the way they are typed.
    if value == 0x00:
        return '"^@"'
    if value == 0x01:
        return '"^A"'
    return f"{value:02X}h"


TABLES = [
    ("plain", "type 1", lambda e: e["plain"]),
    ("shift", "type 1", lambda e: e["shift"]),
    ("caps", "type 1", lambda e: caps(e, False)),
    ("shift+caps", "type 1", lambda e: caps(e, True)),
    ("kana", "type 1", lambda e: e["kana"]),
    ("shift+kana", "type 1", lambda e: e["kshift"]),
    ("caps+kana", "same kana", None),
    ("shift+caps+kana", "same shift+kana", None),
    ("grph", "type 2", grph),
    ("ctrl", "type 2", ctrl),
]


def write_tables(keys, out):
    out.write("# Driver conversion tables for the PC-9801 JIS keyboard.\n")
    out.write("# Made by tools/make_jis_tables.py from samples/jis-keyboard.txt;\n")
    out.write("# the format is described in docs/driver-tables.md.\n")
    out.write("version 0250h\n\nset 0\n")
    for name, kind, entry_of in TABLES:
        out.write(f"\ntable {name} {kind}\n")
        if entry_of is None:
            continue
        for row in range(0, 0x34, 16):
            codes = range(row, min(row + 16, 0x34))
            out.write(f"{row:02X}h " + " ".join(entry_of(keys[c]) for c in codes) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    keys = read_description(sys.argv[1])
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        write_tables(keys, out)


if __name__ == "__main__":
    main()
