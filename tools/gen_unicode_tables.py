#!/usr/bin/env python3
"""Generates the Unicode data tables of text/.

Reads the committed data files data/UnicodeData-15.0.0.txt and
data/EastAsianWidth-17.0.0.txt and writes the constant arrays that the
lookups of text/ search (the lookups themselves are ordinary C++ there):

  text/unicode_tables.inc   the width classes, letter kinds, White_Space and
                            simple upper-case mapping (text/unicode_tables.cc)
  text/printable_table.inc  the printable ranges (text/printable_table.cc)

Each output starts with one line naming this generator, the Unicode versions
and the SHA-256 of both inputs and of this script, so a test can tell when the
committed output is stale.  Standard library only; run from anywhere:

  python3 tools/gen_unicode_tables.py [--root DIR]

Storage, chosen by measurement (display width benchmark, Release build):
  - WidthClassOf sits on the hot path of every measured code point, so it is a
    two-level table: a per-256-code-point block index and deduplicated blocks
    of 2-bit classes (4,352 + 111 x 64 bytes = 11.4 KB).  A lookup is two
    loads and a shift: 1.3 ns per code point on random Han or mixed text,
    against 5.5 ns (Han) and 15.6 ns (mixed) for binary search over the 658
    sorted class ranges, which would save only 3.5 KB.
  - The other properties are only used when headings are formatted or error
    texts quoted; they are sorted range tables searched with std::upper_bound.
"""

import argparse
import hashlib
import pathlib
import re
import sys
import textwrap

UNICODE_DATA = "data/UnicodeData-15.0.0.txt"
EAST_ASIAN_WIDTH = "data/EastAsianWidth-17.0.0.txt"
UNICODE_TABLES_INC = "text/unicode_tables.inc"
PRINTABLE_TABLE_INC = "text/printable_table.inc"
GENERATOR = "tools/gen_unicode_tables.py"

MAX_CP = 0x10FFFF
BLOCK_BITS = 8
BLOCK_SIZE = 1 << BLOCK_BITS

# Width classes, numbered as the WidthClass enumerators.
DEFAULT, ZERO, WIDE, AMBIGUOUS = 0, 1, 2, 3

# Zero width on top of the Mn/Me/Cf categories: the C1 controls, the line and
# paragraph separators, the two noncharacters at the end of the BMP, and
# U+1171E AHOM CONSONANT SIGN MEDIAL RA, which is Mn in 15.0.0 but Mc from
# 16.0 on; naming it keeps it zero if the category file is ever upgraded.
EXTRA_ZERO = [(0x80, 0x9F), (0x2028, 0x2029), (0xFFFE, 0xFFFF), (0x1171E, 0x1171E)]
# Regional indicators: UAX #11 says N, but every terminal draws them wide.
EXTRA_WIDE = [(0x1F1E6, 0x1F1FF)]
# U+FFFD is A in the data, but stands for undecodable bytes, which are one
# column whatever the mode.
NOT_AMBIGUOUS = [0xFFFD]

# The White_Space property (PropList.txt, stable since Unicode 6.3).
WHITE_SPACE = [
    (0x09, 0x0D), (0x20, 0x20), (0x85, 0x85), (0xA0, 0xA0), (0x1680, 0x1680),
    (0x2000, 0x200A), (0x2028, 0x2029), (0x202F, 0x202F), (0x205F, 0x205F),
    (0x3000, 0x3000),
]

LETTER_KINDS = {"Ll": "kLower", "Lu": "kUpper", "Nd": "kDigit"}
PRINTABLE_MAJOR = set("LMNPS")


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def read_unicode_data(path):
    """Returns (category, upper) lists indexed by code point.

    category is None for unassigned code points; "First>"/"Last>" pairs give a
    whole range the properties of its first line.
    """
    category = [None] * (MAX_CP + 1)
    upper = {}
    first = None
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line:
            continue
        fields = line.split(";")
        if len(fields) != 15:
            sys.exit(f"{path}: unexpected line {line!r}")
        cp = int(fields[0], 16)
        name, gc = fields[1], fields[2]
        if name.endswith(", First>"):
            first = cp
            continue
        lo = cp
        if name.endswith(", Last>"):
            if first is None:
                sys.exit(f"{path}: Last> without First> at {fields[0]}")
            lo, first = first, None
        for c in range(lo, cp + 1):
            category[c] = gc
        if fields[12]:
            upper[cp] = int(fields[12], 16)
    return category, upper


RANGE_RE = re.compile(r"U\+([0-9A-F]{4,6})\.\.U\+([0-9A-F]{4,6})")
DEFAULT_RE = re.compile(r'default to "(\w+)"')
MISSING_RE = re.compile(r"#\s*@missing:\s*([0-9A-F]+)\.\.([0-9A-F]+)\s*;\s*(\w+)")


def read_east_asian_width(path):
    """Returns the East_Asian_Width value of every code point.

    Defaults come first: the @missing lines, then the ranges that the header
    prose gives a default value ("... default to "W":" followed by lines
    naming U+XXXX..U+YYYY).  The 17.0 file states its CJK and plane 2/3
    defaults only in that prose.  Explicit lines then override the defaults.
    """
    eaw = [None] * (MAX_CP + 1)
    text = path.read_text(encoding="utf-8")
    prose_defaults = []
    current = None
    for line in text.splitlines():
        if not line.startswith("#"):
            break
        m = MISSING_RE.match(line)
        if m:
            lo, hi = int(m.group(1), 16), int(m.group(2), 16)
            eaw[lo:hi + 1] = [m.group(3)] * (hi - lo + 1)
            continue
        m = DEFAULT_RE.search(line)
        if m:
            current = m.group(1)
            continue
        if line.strip() == "#" or line.startswith("#  -"):
            current = None
            continue
        m = RANGE_RE.search(line)
        if m and current:
            prose_defaults.append((int(m.group(1), 16), int(m.group(2), 16), current))
    if not prose_defaults:
        sys.exit(f"{path}: no default ranges found in the header")
    if any(v is None for v in eaw):
        sys.exit(f"{path}: @missing lines do not cover every code point")
    for lo, hi, value in prose_defaults:
        eaw[lo:hi + 1] = [value] * (hi - lo + 1)
    for line in text.splitlines():
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        cps, value = (f.strip() for f in data.split(";"))
        lo, _, hi = cps.partition("..")
        lo = int(lo, 16)
        hi = int(hi, 16) if hi else lo
        eaw[lo:hi + 1] = [value] * (hi - lo + 1)
    return eaw, prose_defaults


def width_classes(category, eaw):
    classes = [DEFAULT] * (MAX_CP + 1)
    for cp in range(MAX_CP + 1):
        if eaw[cp] in ("W", "F"):
            classes[cp] = WIDE
        elif eaw[cp] == "A":
            classes[cp] = AMBIGUOUS
    for lo, hi in EXTRA_WIDE:
        classes[lo:hi + 1] = [WIDE] * (hi - lo + 1)
    for cp in NOT_AMBIGUOUS:
        if classes[cp] == AMBIGUOUS:
            classes[cp] = DEFAULT
    # Zero width wins over everything else.
    for cp in range(MAX_CP + 1):
        if category[cp] in ("Mn", "Me", "Cf"):
            classes[cp] = ZERO
    for lo, hi in EXTRA_ZERO:
        classes[lo:hi + 1] = [ZERO] * (hi - lo + 1)
    return classes


def ranges_where(values, predicate):
    """Sorted inclusive (lo, hi) ranges of the code points where predicate holds."""
    out = []
    for cp, v in enumerate(values):
        if predicate(v):
            if out and out[-1][1] == cp - 1:
                out[-1][1] = cp
            else:
                out.append([cp, cp])
    return [tuple(r) for r in out]


def valued_ranges(values, skip):
    """Sorted inclusive (lo, hi, value) runs of equal values, value != skip."""
    out = []
    for cp, v in enumerate(values):
        if v == skip:
            continue
        if out and out[-1][1] == cp - 1 and out[-1][2] == v:
            out[-1][1] = cp
        else:
            out.append([cp, cp, v])
    return [tuple(r) for r in out]


def two_level(classes):
    """Block index and deduplicated blocks of 2-bit classes (4 per byte)."""
    blocks, index, seen = [], [], {}
    for start in range(0, MAX_CP + 1, BLOCK_SIZE):
        packed = bytearray(BLOCK_SIZE // 4)
        for i in range(BLOCK_SIZE):
            packed[i // 4] |= classes[start + i] << (2 * (i % 4))
        key = bytes(packed)
        if key not in seen:
            seen[key] = len(blocks)
            blocks.append(key)
        index.append(seen[key])
    return index, blocks


def upper_runs(upper):
    """Runs (first, last, stride, delta): cp in [first, last] with
    (cp - first) % stride == 0 maps to cp + delta.  Case pairs in Unicode come
    in long runs of constant delta, contiguous (stride 1) or alternating
    upper/lower (stride 2), which keeps the table small."""
    runs = []
    for cp in sorted(upper):
        delta = upper[cp] - cp
        if runs:
            first, last, stride, d = runs[-1]
            gap = cp - last
            if d == delta and (gap == stride or (first == last and gap in (1, 2))):
                runs[-1] = [first, cp, gap, d]
                continue
        runs.append([cp, cp, 1, delta])
    return [tuple(r) for r in runs]


def fmt_rows(items, per_line, indent="    "):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


def header_line(hashes):
    return (f"// Generated by {GENERATOR} from UnicodeData 15.0.0 "
            f"(sha256 {hashes[UNICODE_DATA]}) and EastAsianWidth 17.0.0 "
            f"(sha256 {hashes[EAST_ASIAN_WIDTH]}); generator sha256 "
            f"{hashes[GENERATOR]}.  Do not edit.\n")


def range_array(name, ranges):
    items = [f"{{0x{lo:04X}, 0x{hi:04X}}}," for lo, hi in ranges]
    return (f"constexpr CodePointRange {name}[] = {{\n"
            f"{fmt_rows(items, 4)}\n}};\n")


def unicode_tables_inc(hashes, classes, category, upper, prose_defaults):
    index, blocks = two_level(classes)
    index_type = "std::uint8_t" if len(blocks) <= 256 else "std::uint16_t"
    block_rows = []
    for n, block in enumerate(blocks):
        block_rows.append(f"    // block {n}\n" + fmt_rows([f"0x{b:02X}," for b in block], 16))
    letter_ranges = valued_ranges([LETTER_KINDS.get(c) for c in category], None)
    letter_items = [f"{{0x{lo:04X}, 0x{hi:04X}, LetterKind::{v}}}," for lo, hi, v in letter_ranges]
    runs = upper_runs(upper)
    upper_items = [f"{{0x{a:04X}, 0x{b:04X}, {s}, {d}}}," for a, b, s, d in runs]
    defaults = "\n".join(textwrap.wrap(
        ", ".join(f"U+{lo:04X}..U+{hi:04X} {v}" for lo, hi, v in prose_defaults),
        width=80, initial_indent="// ", subsequent_indent="// "))
    counts = [sum(1 for c in classes if c == k) for k in range(4)]
    return f"""{header_line(hashes)}//
// Width classes: zero (Mn, Me, Cf of 15.0.0, C1 controls, U+2028, U+2029,
// U+FFFE, U+FFFF, U+1171E) wins over wide (East_Asian_Width W or F of 17.0.0,
// regional indicators) over ambiguous (A, except U+FFFD) over default.
// Defaults of unlisted code points taken from the width file's header:
{defaults}.
// Code points per class: default {counts[0]}, zero {counts[1]}, wide {counts[2]},
// ambiguous {counts[3]}.

// Two-level width table: kBlockIndex[cp >> {BLOCK_BITS}] picks one of the
// {len(blocks)} distinct blocks of {BLOCK_SIZE} code points; each block stores 2-bit
// classes, four to a byte, lowest bits first.
constexpr int kBlockBits = {BLOCK_BITS};
constexpr {index_type} kBlockIndex[{len(index)}] = {{
{fmt_rows([f"{i}," for i in index], 20)}
}};

constexpr std::uint8_t kBlocks[{len(blocks)}][{BLOCK_SIZE // 4}] = {{
{chr(10).join("  {" + chr(10) + rows + chr(10) + "  }," for rows in block_rows)}
}};

constexpr LetterRange kLetterRanges[] = {{
{fmt_rows(letter_items, 3)}
}};

{range_array("kWhiteSpace", WHITE_SPACE)}
constexpr UpperCaseRun kUpperCaseRuns[] = {{
{fmt_rows(upper_items, 3)}
}};
"""


def printable_table_inc(hashes, category):
    printable = ranges_where(category, lambda c: c is not None and c[0] in PRINTABLE_MAJOR)
    return f"""{header_line(hashes)}//
// Printable: general categories L*, M*, N*, P*, S* of UnicodeData 15.0.0;
// sorted inclusive ranges, {len(printable)} of them.

{range_array("kPrintable", printable)}"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent,
                        help="repository root (default: this script's parent folder)")
    args = parser.parse_args()
    root = args.root
    hashes = {p: sha256(root / p) for p in (UNICODE_DATA, EAST_ASIAN_WIDTH, GENERATOR)}
    category, upper = read_unicode_data(root / UNICODE_DATA)
    eaw, prose_defaults = read_east_asian_width(root / EAST_ASIAN_WIDTH)
    classes = width_classes(category, eaw)
    (root / UNICODE_TABLES_INC).write_text(
        unicode_tables_inc(hashes, classes, category, upper, prose_defaults), encoding="utf-8")
    (root / PRINTABLE_TABLE_INC).write_text(printable_table_inc(hashes, category), encoding="utf-8")


if __name__ == "__main__":
    main()
