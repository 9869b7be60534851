// The atom store: everything the layout engine knows about a paragraph. An array of
// atoms (characters that become glyphs, graphics, nested groups) and a parallel array of
// boundaries, boundary i lying before atom i and boundary `count` after the last atom.
// Analysis, shaping, fitting and line emission read and rewrite it in place; every
// operation records its failures in the store's own error cell and leaves the store as
// it was.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"
#include "text/layout/Locale.h"

#include <cstdint>

namespace cts {

struct AtomStore;
struct Font;

enum AtomKind : uint32_t {
    kAtomCharacter = 0,
    kAtomGlyph = 1,
    // Positioning may touch it, substitution may not.
    kAtomProtectedGlyph = 2,
    // A space whose width the engine set; no font advance applies.
    kAtomFixedAdvance = 3,
    kAtomGroup = 4,
    kAtomGraphic = 5,
};

enum AtomRotation : uint32_t {
    kRotationNone = 0,
    kRotationQuarter = 1,
    kRotationHalf = 2,
    kRotationThreeQuarter = 3,
    kRotationAutomatic = 4,
};

// Per-atom formatting and bookkeeping, allocated on the first change; atoms that never
// change point at the shared default record.
struct AtomAttributes {
    int32_t baselineShift = 0;
    uint8_t alignmentBaseline = 3;
    uint8_t dominantBaseline = 3;
    // The atoms a hyphenation replaced.
    AtomStore* replacement = nullptr;
    int32_t replacementCount = 0;
    int32_t trackingLeft = 0;
    int32_t trackingRight = 0;
    int32_t y = 0;
    // A ligature's carets: the count n, n pairs {segment flag, boundary word}, then the
    // flag of the last segment. A segment flag is 1 when the segment before the caret
    // holds an atom that is not ignorable.
    uint32_t* carets = nullptr;
    // For a mark the ligature component it belongs to; for a ligature the number of
    // components it stands for.
    uint16_t glyphClass = 0;
    uint16_t componentCount = 1;
    int32_t xPlacement = 0;
    int32_t yPlacement = 0;
    int32_t yAdvance = 0;
    int32_t leftExtent = 0;
    int32_t leadingSpace = 0;
};

// The record every unchanged atom shares; never written.
const AtomAttributes* defaultAtomAttributes();

// A packed field: `width` bits at `shift`.
template <unsigned Shift, unsigned Width>
struct BitField {
    static constexpr uint32_t mask = (Width == 32 ? 0xFFFFFFFFu : ((1u << Width) - 1)) << Shift;
    static uint32_t get(uint32_t word) { return (word & mask) >> Shift; }
    static void set(uint32_t& word, uint32_t value) { word = (word & ~mask) | ((value << Shift) & mask); }
};

struct Atom {
    // The code point, the glyph id once mapped, or a graphic's index.
    uint32_t code = 0;
    // kind 0-2, bidiLevel 3-9, visualLevel 10-16, rotation 17-19, justifyClass 20-27,
    // zeroAdvance 28, ignorable 29, fromFallback 30.
    uint32_t flags = 0;
    uint32_t renderFlags = 0;
    // ARGB.
    uint32_t color = 0;
    AtomAttributes* attributes = nullptr;
    // 1/2048 pixel.
    int32_t advance = 0;
    int32_t rightExtent = 0;
    int32_t fontSize = 0;
    int32_t justifyExtra = 0;
    union {
        const LocaleRecord* locale;
        AtomStore* group;
        // {left, top, right, bottom}.
        int32_t* graphicBox;
    };
    union {
        Font* font;
        // The nested line's baselines, ascent and descent (eight ints).
        int32_t* groupMetrics;
    };
    // eastAsianWidth 0-1, typographicCase 2-3, digitCase 4-5, digitWidth 6-7,
    // slashedZero 8, isMark 9, script 10-16, shapeClass 17-24.
    uint32_t style = 0;

    Atom() : locale(nullptr), font(nullptr) {}
};

using AtomKindField = BitField<0, 3>;
using AtomBidiLevelField = BitField<3, 7>;
using AtomVisualLevelField = BitField<10, 7>;
using AtomRotationField = BitField<17, 3>;
using AtomJustifyClassField = BitField<20, 8>;
using AtomZeroAdvanceField = BitField<28, 1>;
using AtomIgnorableField = BitField<29, 1>;
using AtomFromFallbackField = BitField<30, 1>;
using AtomEastAsianWidthField = BitField<0, 2>;
using AtomTypographicCaseField = BitField<2, 2>;
using AtomDigitCaseField = BitField<4, 2>;
using AtomDigitWidthField = BitField<6, 2>;
using AtomSlashedZeroField = BitField<8, 1>;
using AtomIsMarkField = BitField<9, 1>;
using AtomScriptField = BitField<10, 7>;
using AtomShapeClassField = BitField<17, 8>;

struct AtomBoundary {
    // charIndex 0-27, clusterStart 29, wordStart 30, charStart 31.
    uint32_t word = 0;
    // ligatureLevel 0-2, breakClass 3-4, lineEnd 5, kerning 6-7, markChain 8.
    uint32_t flags = 0;
};

using BoundaryCharIndexField = BitField<0, 28>;
using BoundaryClusterStartField = BitField<29, 1>;
using BoundaryWordStartField = BitField<30, 1>;
using BoundaryCharStartField = BitField<31, 1>;
using BoundaryLigatureLevelField = BitField<0, 3>;
using BoundaryBreakClassField = BitField<3, 2>;
using BoundaryLineEndField = BitField<5, 1>;
using BoundaryKerningField = BitField<6, 2>;
using BoundaryMarkChainField = BitField<8, 1>;

enum LigatureLevel : uint32_t {
    kLigatureNone = 0, kLigatureMinimum = 1, kLigatureCommon = 2, kLigatureUncommon = 3, kLigatureExotic = 4,
};
enum BreakClass : uint32_t {
    kBreakUnset = 0, kBreakNever = 1, kBreakAllowedHere = 2, kBreakRequired = 3,
};
enum KerningMode : uint32_t {
    kKerningOff = 0, kKerningOn = 1, kKerningAutomatic = 2,
};

// A UTF-16 iterator: advances `*index` and answers the code point, or a negative value
// for malformed input.
using CodePointDecoder = int32_t (*)(const uint16_t* text, uint32_t* index, uint32_t end);

#define CTS_ATOM_FIELD(name, member, Field)                                                        \
    uint32_t name(int32_t i) const { return Field::get(atoms[i].member); }                        \
    void set_##name(int32_t i, uint32_t v) { Field::set(atoms[i].member, v); }
#define CTS_BOUNDARY_FIELD(name, member, Field)                                                    \
    uint32_t name(int32_t i) const { return Field::get(boundaries[i].member); }                   \
    void set_##name(int32_t i, uint32_t v) { Field::set(boundaries[i].member, v); }
#define CTS_ATTRIBUTE_FIELD(name, type)                                                            \
    type name(int32_t i) const { return atoms[i].attributes->name; }                              \
    void set_##name(int32_t i, type v)                                                             \
    {                                                                                              \
        if (atoms[i].attributes->name == v)                                                        \
            return;                                                                                \
        if (AtomAttributes* a = privateAttributes(i))                                              \
            a->name = v;                                                                           \
    }

struct AtomStore {
    ErrorCell error = 0;
    Allocator* allocator = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    Atom* atoms = nullptr;
    AtomBoundary* boundaries = nullptr;
    int32_t clusterCount = 0;
    // Cluster-start boundary words in logical order, nested groups flattened in.
    uint32_t* clusters = nullptr;

    // An empty store, or null with kind 1 in `err`.
    static AtomStore* create(Allocator* allocator, ErrorCell* err);
    // Frees every atom's private records, nested stores, group metrics and graphic
    // boxes, the arrays and the store. Null is ignored.
    static void destroy(AtomStore* store);

    // Room for `n` atoms and `n` + 1 boundaries; never shrinks.
    bool reserve(int32_t n);
    void appendText(const uint16_t* text, uint32_t from, uint32_t to, CodePointDecoder decode, uint32_t charIndex);

    // The atom's private attribute record, made from the default on first use; null
    // with kind 1 recorded when it cannot be allocated.
    AtomAttributes* privateAttributes(int32_t i);
    bool hasPrivateAttributes(int32_t i) const { return atoms[i].attributes != defaultAtomAttributes(); }

    uint32_t code(int32_t i) const { return atoms[i].code; }
    void set_code(int32_t i, uint32_t v) { atoms[i].code = v; }
    CTS_ATOM_FIELD(kind, flags, AtomKindField)
    CTS_ATOM_FIELD(bidiLevel, flags, AtomBidiLevelField)
    CTS_ATOM_FIELD(visualLevel, flags, AtomVisualLevelField)
    CTS_ATOM_FIELD(rotation, flags, AtomRotationField)
    CTS_ATOM_FIELD(justifyClass, flags, AtomJustifyClassField)
    CTS_ATOM_FIELD(zeroAdvance, flags, AtomZeroAdvanceField)
    CTS_ATOM_FIELD(ignorable, flags, AtomIgnorableField)
    CTS_ATOM_FIELD(fromFallback, flags, AtomFromFallbackField)
    CTS_ATOM_FIELD(eastAsianWidth, style, AtomEastAsianWidthField)
    CTS_ATOM_FIELD(typographicCase, style, AtomTypographicCaseField)
    CTS_ATOM_FIELD(digitCase, style, AtomDigitCaseField)
    CTS_ATOM_FIELD(digitWidth, style, AtomDigitWidthField)
    CTS_ATOM_FIELD(slashedZero, style, AtomSlashedZeroField)
    CTS_ATOM_FIELD(isMark, style, AtomIsMarkField)
    CTS_ATOM_FIELD(script, style, AtomScriptField)
    CTS_ATOM_FIELD(shapeClass, style, AtomShapeClassField)

    CTS_BOUNDARY_FIELD(charIndex, word, BoundaryCharIndexField)
    CTS_BOUNDARY_FIELD(clusterStart, word, BoundaryClusterStartField)
    CTS_BOUNDARY_FIELD(wordStart, word, BoundaryWordStartField)
    CTS_BOUNDARY_FIELD(charStart, word, BoundaryCharStartField)
    CTS_BOUNDARY_FIELD(ligatureLevel, flags, BoundaryLigatureLevelField)
    CTS_BOUNDARY_FIELD(breakClass, flags, BoundaryBreakClassField)
    CTS_BOUNDARY_FIELD(lineEnd, flags, BoundaryLineEndField)
    CTS_BOUNDARY_FIELD(kerning, flags, BoundaryKerningField)
    CTS_BOUNDARY_FIELD(markChain, flags, BoundaryMarkChainField)

    CTS_ATTRIBUTE_FIELD(baselineShift, int32_t)
    CTS_ATTRIBUTE_FIELD(alignmentBaseline, uint8_t)
    CTS_ATTRIBUTE_FIELD(dominantBaseline, uint8_t)
    CTS_ATTRIBUTE_FIELD(replacementCount, int32_t)
    CTS_ATTRIBUTE_FIELD(trackingLeft, int32_t)
    CTS_ATTRIBUTE_FIELD(trackingRight, int32_t)
    CTS_ATTRIBUTE_FIELD(y, int32_t)
    CTS_ATTRIBUTE_FIELD(glyphClass, uint16_t)
    CTS_ATTRIBUTE_FIELD(componentCount, uint16_t)
    CTS_ATTRIBUTE_FIELD(xPlacement, int32_t)
    CTS_ATTRIBUTE_FIELD(yPlacement, int32_t)
    CTS_ATTRIBUTE_FIELD(yAdvance, int32_t)
    CTS_ATTRIBUTE_FIELD(leftExtent, int32_t)
    CTS_ATTRIBUTE_FIELD(leadingSpace, int32_t)

    const uint32_t* carets(int32_t i) const { return atoms[i].attributes->carets; }
    AtomStore* replacement(int32_t i) const { return atoms[i].attributes->replacement; }
    // The store takes the replaced atoms' store over; the old one is destroyed.
    void set_replacement(int32_t i, AtomStore* replaced);

    void addXPlacement(int32_t i, int32_t d) { set_xPlacement(i, xPlacement(i) + d); }
    void addYPlacement(int32_t i, int32_t d) { set_yPlacement(i, yPlacement(i) + d); }
    void addYAdvance(int32_t i, int32_t d) { set_yAdvance(i, yAdvance(i) + d); }
    void addAdvance(int32_t i, int32_t d) { atoms[i].advance += d; }

    void setError(uint32_t code) { cts::setError(&error, code); }

    // The first index after i, before `limit`, that starts a cluster; `limit` if none.
    int32_t clusterEnd(int32_t i, int32_t limit) const;
    // The nearest index at or before i that starts a cluster (0 if none).
    int32_t clusterBegin(int32_t i) const;
    // The character index of the first cluster entry after the one holding `charIndex`
    // that starts a word (`words`) or a cluster; -1 when there is none.
    int32_t nextBoundary(uint32_t charIndex, bool words) const;
    // Likewise the last such entry before `charIndex`.
    int32_t previousBoundary(uint32_t charIndex, bool words) const;

    // Collapses atoms first to end - 1 into one ligature atom of `code`.
    void replaceRange(int32_t first, int32_t end, uint32_t code);
    // Collapses the listed atoms (ascending, not necessarily adjacent) into one at the
    // first; the atoms between them move down behind it.
    void replaceList(const int32_t* indexes, int32_t n, uint32_t code);
    // Replaces atom i by `n` atoms of the given codes (a decomposition).
    void expand(int32_t i, const uint32_t* codes, int32_t n);
    void remove(int32_t i);
    // Moves atoms from to to - 1 (one or two) in front of the atom that stood at `dest`.
    void move(int32_t from, int32_t to, int32_t dest);
    // Moves atoms first to end - 1 into a nested store behind one group atom.
    void makeGroup(int32_t first, int32_t end);
    // Replaces atoms first to end - 1 by atoms from to to - 1 of `source`, which are
    // taken out of it. With `keep` the replaced atoms come back in a new store; else
    // they are freed and the answer is null.
    AtomStore* splice(int32_t first, int32_t end, AtomStore* source, int32_t from, int32_t to, bool keep);

private:
    // Frees what atom i owns; the slot is left with the default record.
    void releaseAtom(int32_t i);
    // Opens `n` slots at i (atoms and the boundaries before them), moving the rest up.
    bool openGap(int32_t i, int32_t n);
    // Closes atoms and boundaries i to i + n - 1.
    void closeGap(int32_t i, int32_t n);
    void collapse(const int32_t* indexes, int32_t n, uint32_t code);
};

#undef CTS_ATOM_FIELD
#undef CTS_BOUNDARY_FIELD
#undef CTS_ATTRIBUTE_FIELD

} // namespace cts
