#!/usr/bin/env python3
"""Writes the text engine's character tables from the Unicode Character Database.

usage: make_unicode_tables.py UCD_DIR OUTPUT.cpp

The engine keeps the repertoire of Unicode 5.1: characters that DerivedAge.txt dates
after 5.1 are unassigned here, whatever database the machine carries. Assigned
characters take the database's current values, and classes that later versions added
are folded into the engine's own numbering, which other parts of the engine store and
compare.
"""

import os
import sys

LIMIT = 0x110000
REPERTOIRE = (5, 1)


def read_ranges(path):
    """Yields (first, last, fields) for each data line of a UCD-style file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            span = fields[0]
            if ".." in span:
                a, b = span.split("..")
                yield int(a, 16), int(b, 16), fields[1:]
            else:
                c = int(span, 16)
                yield c, c, fields[1:]


class Ucd:
    def __init__(self, root):
        self.root = root
        self.assigned = bytearray(LIMIT)
        for a, b, f in read_ranges(self.path("DerivedAge.txt")):
            major, minor = (int(x) for x in f[0].split("."))
            if (major, minor) <= REPERTOIRE:
                for c in range(a, b + 1):
                    self.assigned[c] = 1
        self.category = ["Cn"] * LIMIT
        self.upper = {}
        self.lower = {}
        self.title = {}
        self.decomposition = {}
        self.combining = {}
        first = None
        with open(self.path("UnicodeData.txt"), encoding="utf-8") as f:
            for line in f:
                p = line.rstrip("\n").split(";")
                c = int(p[0], 16)
                if p[1].endswith(", First>"):
                    first = c
                    continue
                span = range(first, c + 1) if p[1].endswith(", Last>") else range(c, c + 1)
                for x in span:
                    if self.assigned[x]:
                        self.category[x] = p[2]
                if not self.assigned[c]:
                    continue
                if p[3] != "0":
                    self.combining[c] = int(p[3])
                if p[5] and not p[5].startswith("<"):
                    self.decomposition[c] = [int(x, 16) for x in p[5].split()]
                if p[12]:
                    self.upper[c] = int(p[12], 16)
                if p[13]:
                    self.lower[c] = int(p[13], 16)
                if p[14]:
                    self.title[c] = int(p[14], 16)

    def path(self, name):
        for sub in ("", "auxiliary", "extracted"):
            p = os.path.join(self.root, sub, name)
            if os.path.exists(p):
                return p
        raise SystemExit("make_unicode_tables: no " + name + " under " + self.root)

    def property_values(self, name, default, mapping, assigned_only=True):
        values = [default] * LIMIT
        for a, b, f in read_ranges(self.path(name)):
            v = mapping(f[0])
            if v is None:
                continue
            for c in range(a, b + 1):
                if not assigned_only or self.assigned[c]:
                    values[c] = v
        return values

    def binary_property(self, name, prop, assigned_only=True):
        result = set()
        for a, b, f in read_ranges(self.path(name)):
            if f[0] == prop:
                for c in range(a, b + 1):
                    if not assigned_only or self.assigned[c]:
                        result.add(c)
        return result


# ---- range tables ------------------------------------------------------------------

def runs(values, end=LIMIT):
    """The (start, value) entries of a run-length coding of `values`."""
    entries = []
    previous = None
    for c in range(end):
        v = values[c]
        if v != previous:
            entries.append((c, v))
            previous = v
    return entries


def finish_table(entries, end=LIMIT):
    # Trailing zero runs are dropped into the sentinel: beyond the last range is nothing.
    while entries and entries[-1][1] == 0:
        end = entries[-1][0]
        entries.pop()
    entries.append((end, 0))
    a = next(i for i, (s, _) in enumerate(entries) if s >= 128 or i == len(entries) - 1)
    b = next(i for i, (s, _) in enumerate(entries) if s >= 256 or i == len(entries) - 1)
    for s, v in entries:
        assert s < (1 << 21) and v < (1 << 11), (s, v)
    return entries, max(a, 1), max(b, 1)


CATEGORIES = {
    "Cc": 9, "Cf": 10, "Cn": 11, "Co": 12, "Cs": 13,
    "Ll": 17, "Lm": 18, "Lo": 19, "Lt": 20, "Lu": 21,
    "Mc": 25, "Me": 26, "Mn": 27,
    "Nd": 33, "Nl": 34, "No": 35,
    "Pc": 41, "Pd": 42, "Pe": 43, "Pf": 44, "Pi": 45, "Po": 46, "Ps": 47,
    "Sc": 49, "Sk": 50, "Sm": 51, "So": 52,
    "Zl": 57, "Zp": 58, "Zs": 59,
}
LU, LL = 21, 17


def category_entries(ucd):
    codes = [CATEGORIES[x] for x in ucd.category]

    def alternating(c, mode):
        # mode 1: Lu on even, Ll on odd; mode 2: the reverse.
        even_upper = (c % 2 == 0) == (mode == 1)
        return codes[c] == (LU if even_upper else LL)

    entries = []
    c = 0
    previous = None
    while c < LIMIT:
        plain = c
        while plain < LIMIT and codes[plain] == codes[c]:
            plain += 1
        best_mode, best_end = 0, plain
        for mode in (1, 2):
            e = c
            while e < LIMIT and alternating(e, mode):
                e += 1
            if e - c >= 2 and e > best_end:
                best_mode, best_end = mode, e
        value = best_mode if best_mode else codes[c]
        if value != previous:
            entries.append((c, value << 5))
            previous = value
        c = best_end
    return finish_table(entries)


SCRIPTS = {
    "Arabic": 1, "Armenian": 2, "Balinese": 3, "Bengali": 4, "Bopomofo": 5, "Braille": 6,
    "Buginese": 7, "Buhid": 8, "Canadian_Aboriginal": 9, "Cherokee": 10, "Cypriot": 12,
    "Cyrillic": 13, "Devanagari": 14, "Deseret": 15, "Ethiopic": 16, "Georgian": 17,
    "Glagolitic": 18, "Gothic": 19, "Greek": 20, "Gujarati": 21, "Gurmukhi": 22,
    "Hangul": 23, "Han": 24, "Hanunoo": 25, "Hebrew": 26, "Hiragana": 27, "Old_Italic": 29,
    "Katakana": 30, "Kharoshthi": 31, "Khmer": 32, "Kannada": 33, "Lao": 34, "Latin": 35,
    "Limbu": 36, "Linear_B": 37, "Malayalam": 38, "Mongolian": 39, "Myanmar": 40,
    "Nko": 41, "Ogham": 42, "Oriya": 43, "Osmanya": 44, "Phags_Pa": 45, "Phoenician": 46,
    "Runic": 47, "Shavian": 48, "Sinhala": 49, "Syloti_Nagri": 50, "Syriac": 51,
    "Tagbanwa": 52, "Tai_Le": 53, "New_Tai_Lue": 54, "Tamil": 55, "Telugu": 56,
    "Tifinagh": 57, "Tagalog": 58, "Thaana": 59, "Thai": 60, "Tibetan": 61, "Ugaritic": 62,
    "Old_Persian": 63, "Cuneiform": 64, "Yi": 65, "Coptic": 66, "Carian": 67, "Cham": 68,
    "Kayah_Li": 69, "Lepcha": 70, "Lycian": 71, "Lydian": 72, "Ol_Chiki": 73, "Rejang": 74,
    "Saurashtra": 75, "Sundanese": 76, "Vai": 77,
}
COMMON = 126
INDIC_SCRIPTS = {14, 4, 22, 21, 43, 55, 56, 33, 38}
GRAPHEME = {"CR": 1, "LF": 2, "Control": 3, "Extend": 4, "ZWJ": 4, "L": 5, "V": 6, "T": 7,
            "LV": 8, "LVT": 9, "SpacingMark": 11}


def script_values(ucd):
    values = ucd.property_values("Scripts.txt", COMMON, lambda v: SCRIPTS.get(v, COMMON))
    # An unassigned code point takes the script its block holds most.
    for a, b, f in read_ranges(ucd.path("Blocks.txt")):
        counts = {}
        for c in range(a, b + 1):
            if ucd.assigned[c]:
                counts[values[c]] = counts.get(values[c], 0) + 1
        block = max(counts, key=lambda k: (counts[k], -k)) if counts else COMMON
        for c in range(a, b + 1):
            if not ucd.assigned[c]:
                values[c] = block
    return values


def grapheme_script_entries(ucd, scripts):
    grapheme = ucd.property_values("GraphemeBreakProperty.txt", 0, lambda v: GRAPHEME.get(v, 0))
    # Prepend is kept only for the Thai and Lao vowels written before their consonant.
    for c in list(range(0x0E40, 0x0E45)) + list(range(0x0EC0, 0x0EC5)):
        grapheme[c] = 10
    for a, b, f in read_ranges(ucd.path("IndicSyllabicCategory.txt")):
        for c in range(a, b + 1):
            if not ucd.assigned[c] or scripts[c] not in INDIC_SCRIPTS:
                continue
            if f[0] == "Virama":
                grapheme[c] = 13
            elif f[0] == "Consonant":
                grapheme[c] = 14
    grapheme[0x1B44] = 12
    for c in range(0xAC00, 0xD7A4):
        grapheme[c] = 8
    values = [grapheme[c] << 7 | scripts[c] for c in range(LIMIT)]
    return finish_table(runs(values))


LINE_BREAK = ["OP", "CL", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO", "NU", "AL", "ID",
              "IN", "HY", "BA", "BB", "B2", "ZW", "CM", "WJ", "H2", "H3", "JL", "JV", "JT",
              "CB", "BK", "CR", "LF", "NL", "SP", "AI", "SA", "SG", "XX"]
LINE_FOLDS = {"HL": "AL", "CJ": "NS", "RI": "AL", "EB": "ID", "EM": "CM", "ZWJ": "CM",
              "CP": "CL"}
WORD_BREAK = {"ExtendNumLet": 0, "Format": 1, "Katakana": 2, "ALetter": 3, "MidLetter": 4,
              "MidNum": 5, "Numeric": 6, "CR": 8, "LF": 9, "Extend": 10, "MidNumLet": 11,
              "Newline": 12, "Hebrew_Letter": 3, "Single_Quote": 11, "ZWJ": 10}


def line_word_entries(ucd):
    xx = LINE_BREAK.index("XX")
    line = ucd.property_values(
        "LineBreak.txt", xx, lambda v: LINE_BREAK.index(LINE_FOLDS.get(v, v)))
    for c in range(0xAC00, 0xD7A4):
        line[c] = LINE_BREAK.index("H2")
    word = ucd.property_values("WordBreakProperty.txt", 7, lambda v: WORD_BREAK.get(v, 7))
    return finish_table(runs([line[c] << 4 | word[c] for c in range(LIMIT)]))


BIDI = {"AL": 0, "AN": 1, "B": 2, "BN": 3, "CS": 4, "EN": 5, "ES": 6, "ET": 7, "L": 8,
        "LRE": 9, "LRO": 10, "NSM": 11, "ON": 12, "PDF": 13, "R": 14, "RLE": 15, "RLO": 16,
        "S": 17, "WS": 18}


def bidi_entries(ucd):
    values = ucd.property_values("DerivedBidiClass.txt", 8, lambda v: BIDI.get(v, 8))
    return finish_table(runs(values))


def vertical_entries(ucd):
    values = ucd.property_values("VerticalOrientation.txt", 0,
                                 lambda v: 1 if v in ("U", "Tu") else 0, assigned_only=False)
    return finish_table(runs(values))


JOINING = {"U": 0, "C": 1, "T": 2, "D": 3, "L": 4, "R": 5}


def joining_entries(ucd):
    values = ucd.property_values("DerivedJoiningType.txt", 0, lambda v: JOINING[v])
    return finish_table(runs(values))


def whitespace_entries(ucd):
    spaces = ucd.binary_property("PropList.txt", "White_Space")
    return finish_table(runs([1 if c in spaces else 0 for c in range(LIMIT)]))


def ignorable_entries(ucd):
    ignorable = ucd.binary_property("DerivedCoreProperties.txt", "Default_Ignorable_Code_Point",
                                    assigned_only=False)
    selectors = ucd.binary_property("PropList.txt", "Variation_Selector")
    values = [0] * LIMIT
    for c in ignorable:
        values[c] = 1
    for c in selectors:
        values[c] = 2
    return finish_table(runs(values))


# ---- case mapping ------------------------------------------------------------------

TURKIC = 1


def special_casing(ucd):
    """(code point) -> (lower, title, upper, condition) lists of the unconditional and
    the Turkic mappings; contextual rules other than the Turkic ones stay out."""
    plain, turkic = {}, {}
    for a, _, f in read_ranges(ucd.path("SpecialCasing.txt")):
        if not ucd.assigned[a]:
            continue
        seqs = [[int(x, 16) for x in s.split()] for s in f[:3]]
        condition = f[3].split() if len(f) > 3 and f[3] else []
        if not condition:
            plain[a] = seqs
        elif condition[0] == "tr" and condition[1:] in ([], ["Not_Before_Dot"]):
            turkic[a] = seqs
    return plain, turkic


def case_tables(ucd):
    plain, turkic = special_casing(ucd)
    deltas, specials, output = [], [], []

    def simple(c):
        lo = ucd.lower.get(c, c)
        ti = ucd.title.get(c, ucd.upper.get(c, c))
        up = ucd.upper.get(c, c)
        return [[lo], [ti], [up]]

    def add_special(seqs, condition):
        lower, title, upper = seqs
        start = len(output)
        for s in (upper, title, lower):
            assert 1 <= len(s) <= 3 and all(x < 0x10000 for x in s), seqs
            output.extend(s)
        specials.append(condition << 28 | len(lower) << 20 | len(title) << 18
                        | len(upper) << 16 | start)
        return len(specials) - 1

    def delta_index(d):
        if d not in deltas:
            deltas.append(d)
        return deltas.index(d)

    values = [0] * LIMIT
    triple = 0
    end = 0
    for c in range(LIMIT):
        if not ucd.assigned[c]:
            continue
        up, lo = ucd.upper.get(c, c), ucd.lower.get(c, c)
        if c in turkic:
            index = add_special(plain.get(c, simple(c)), TURKIC)
            add_special(turkic[c], 0)
            kind = 6
        elif c in plain:
            kind, index = 6, add_special(plain[c], 0)
        elif up == c and lo == c:
            continue
        elif up == c & ~1 and lo == c | 1:
            kind, index = 1, 0
        elif up == ((c - 1) | 1) and lo == ((c + 1) & ~1):
            kind, index = 2, 0
        elif ucd.lower.get(c) == c + 2 and ucd.upper.get(c + 1) == c \
                and ucd.lower.get(c + 1) == c + 2 and ucd.upper.get(c + 2) == c:
            # The first of a title-case group: the run is given a number of its own so
            # that neighbouring groups stay separate ranges.
            triple += 1
            for x in (c, c + 1, c + 2):
                values[x] = 3 << 8 | (triple & 0xFF)
            end = c + 3
            continue
        elif values[c]:
            continue
        elif lo == c:
            kind, index = 4, delta_index(c - up)
        elif up == c:
            kind, index = 5, delta_index(lo - c)
        else:
            kind, index = 6, add_special(simple(c), 0)
        assert index < 256, "case table index overflow"
        values[c] = kind << 8 | index
        end = c + 1
    entries, a, b = finish_table(runs(values, end + 1), end + 1)
    return (entries, a, b), deltas, specials, output


# ---- mirroring and composition -----------------------------------------------------

def mirror_tables(ucd):
    mirror = {}
    for a, _, f in read_ranges(ucd.path("BidiMirroring.txt")):
        m = int(f[0], 16)
        if ucd.assigned[a] and ucd.assigned[m]:
            mirror[a] = m
    singles, pairs = [], []
    for c in sorted(mirror):
        m = mirror[c]
        assert c < 0x10000 and m < 0x10000
        if m == c + 1 and mirror.get(m) == c:
            singles.append(c)
        elif m == c - 1 and mirror.get(m) == c:
            continue
        else:
            pairs.append(m << 16 | c)
    return singles, pairs


def composition_trie(ucd):
    excluded = ucd.binary_property("DerivedNormalizationProps.txt", "Full_Composition_Exclusion")

    def full(c):
        d = ucd.decomposition.get(c)
        if d is None:
            return [c]
        return [x for y in d for x in full(y)]

    sequences = {}
    for c, d in ucd.decomposition.items():
        if len(d) != 2 or c in excluded:
            continue
        sequences[tuple(d)] = c
        sequences.setdefault(tuple(full(c)), c)
    # Nodes: [children {code point: node}, result].
    nodes = [[{}, -1]]
    for seq, result in sorted(sequences.items()):
        n = 0
        for c in seq:
            child = nodes[n][0].get(c)
            if child is None:
                nodes.append([{}, -1])
                child = len(nodes) - 1
                nodes[n][0][c] = child
            n = child
        nodes[n][1] = result
    flat_nodes, flat_children = [], []
    for children, result in nodes:
        flat_nodes.append((len(flat_children), len(children), result))
        for c in sorted(children):
            node = children[c]
            flat_children.append((c, node, 1 if nodes[node][0] else 0))
    return flat_nodes, flat_children


# ---- output ------------------------------------------------------------------------

def numbers(values, fmt, per_line=8):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def write_table(out, name, table):
    entries, a, b = table
    out.append("const uint32_t k%sEntries[] = {" % name)
    out.append(numbers([s | v << 21 for s, v in entries], lambda v: "0x%08X" % v))
    out.append("};")
    out.append("const RangeTable k%sTable = {k%sEntries, %d, %d, %d};" % (name, name, len(entries), a, b))
    out.append("")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    ucd = Ucd(sys.argv[1])
    scripts = script_values(ucd)
    case, deltas, specials, output = case_tables(ucd)
    singles, pairs = mirror_tables(ucd)
    trie_nodes, trie_children = composition_trie(ucd)

    out = ["// Generated by make_unicode_tables.py from the Unicode Character Database. Do not edit.",
           '#include "text/layout/UnicodeTables_p.h"', "", "namespace cts::detail {", ""]
    write_table(out, "GeneralCategory", category_entries(ucd))
    write_table(out, "GraphemeScript", grapheme_script_entries(ucd, scripts))
    write_table(out, "LineWordBreak", line_word_entries(ucd))
    write_table(out, "Bidi", bidi_entries(ucd))
    write_table(out, "Vertical", vertical_entries(ucd))
    write_table(out, "Joining", joining_entries(ucd))
    write_table(out, "Whitespace", whitespace_entries(ucd))
    write_table(out, "Ignorable", ignorable_entries(ucd))
    write_table(out, "Case", case)
    out.append("const int32_t kCaseDeltas[] = {")
    out.append(numbers(deltas, str))
    out.append("};")
    out.append("const uint32_t kCaseSpecials[] = {")
    out.append(numbers(specials, lambda v: "0x%08X" % v))
    out.append("};")
    out.append("const uint16_t kCaseOutput[] = {")
    out.append(numbers(output, lambda v: "0x%04X" % v))
    out.append("};")
    out.append("const uint32_t kCaseSpecialCount = %d;" % len(specials))
    out.append("")
    out.append("const uint16_t kMirrorSingles[] = {")
    out.append(numbers(singles, lambda v: "0x%04X" % v))
    out.append("};")
    out.append("const uint32_t kMirrorSingleCount = %d;" % len(singles))
    out.append("const uint32_t kMirrorPairs[] = {")
    out.append(numbers(pairs, lambda v: "0x%08X" % v))
    out.append("};")
    out.append("const uint32_t kMirrorPairCount = %d;" % len(pairs))
    out.append("")
    out.append("const ComposeNode kComposeNodes[] = {")
    out.append(numbers(trie_nodes, lambda v: "{%d, %d, %d}" % v, 4))
    out.append("};")
    out.append("const ComposeChild kComposeChildren[] = {")
    out.append(numbers(trie_children, lambda v: "{0x%X, %d, %d}" % v, 4))
    out.append("};")
    out.append("")
    out.append("} // namespace cts::detail")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
