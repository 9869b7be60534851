// Glyph mapping: after paragraph analysis every character atom knows its script, level,
// font, size and locale; these routines turn the characters into glyphs. Case transforms
// and automatic rotation run while the store is filled; `mapAndShape` then walks the
// paragraph in runs of one script and level, lets the script's shaper prepare the
// characters, maps each cluster to glyphs of the atom's font or of a fallback font, hands
// runs of uniform formatting to the shaper (which applies OpenType substitution and
// positioning through `applyFeatures`) and scales every metric from font units to 1/2048
// pixel. Graphics and groups get their boxes as metrics. Failures go to the store's error
// cell; a font that cannot map a cluster is no failure.
#pragma once

#include "text/layout/AtomStore.h"

#include <cstdint>

namespace cts {

struct FallbackTable;
struct Font;

// A character the font lacks that becomes the font's space glyph with a fixed width: the
// width of the substitute character's glyph when there is one and the font has it, else
// the font size divided by `divisor` (11 fraction bits, 2048 = 1; 0 gives width 0).
struct SpaceSubstitute {
    uint32_t character;
    // 0 for none.
    uint32_t substitute;
    int32_t divisor;
};
constexpr int32_t kSpaceSubstituteCount = 16;
extern const SpaceSubstitute kSpaceSubstitutes[kSpaceSubstituteCount];
// The row of `cp`, or null.
const SpaceSubstitute* findSpaceSubstitute(uint32_t cp);

// The hinting resolution that makes one pixel of font size one pixel of device size.
constexpr int32_t kUnitHintingResolution = 147456;

enum CaseTransform : uint32_t {
    kCaseNone = 0,
    kCaseUpper = 1,
    kCaseLower = 2,
    // Upper case with small capitals for the characters that changed.
    kCaseSmallCaps = 3,
};

// Whether a predicate holds for the matched atoms (store indexes, ascending).
using FeaturePredicate = bool (*)(const AtomStore* store, const int32_t* positions, int32_t count);

// Replaces each character atom by its upper or lower case (Turkic rules by the atom's
// locale) and sets `typographicCase` as the mode says; the new end.
int32_t applyCaseTransform(AtomStore* store, int32_t first, int32_t end, uint32_t mode);
// Settles rotation 4 (automatic) cluster by cluster: `upright` when the cluster's first
// character stands upright in vertical text, else `plain`; groups with 0 and 0.
void resolveRotation(AtomStore* store, int32_t first, int32_t end, uint32_t upright, uint32_t plain);

// Glyph mapping, shaping and metrics of atoms first to end - 1; the new end.
int32_t mapAndShape(AtomStore* store, int32_t first, int32_t end, FallbackTable* fallback, int32_t resolution);
// Maps the cluster first to end - 1 to glyphs of `font`: the number of atoms that now
// hold its glyphs (at least 1), or 0 (nothing changed) when the font cannot show it.
int32_t mapCluster(AtomStore* store, int32_t first, int32_t end, Font* font);
// Advances, placements and extents in font units of the range's atoms (fixed-width
// spaces excepted).
void setFontMetrics(AtomStore* store, int32_t first, int32_t end, Font* font, int32_t resolution);

// `featureFlags` bits: the features a range needs no request for.
enum FeatureFlags : uint32_t {
    kFlagCaseDefault = 1,
    kFlagDigitCaseDefault = 2,
    kFlagDigitWidthDefault = 4,
    kFlagNoSlashedZero = 8,
    kFlagKerningOff = 16,
};

// The common driver of the shapers: substitution with the first list (predicates null or
// one per tag), metrics, the 'kern' table where 'GPOS' does not kern the script, then
// positioning with the second list. The new end.
int32_t applyFeatures(AtomStore* store, int32_t first, int32_t end, int32_t resolution, const uint32_t* substitutions,
                      const FeaturePredicate* substitutionPredicates, uint32_t substitutionCount,
                      const uint32_t* positionings, const FeaturePredicate* positioningPredicates,
                      uint32_t positioningCount, uint32_t flags);
// One pass of the layout engine over the range with the shapers' match filter: sequences
// holding a fixed-width space, or a protected glyph during substitution, are refused, the
// others accepted when one of the lookup's features has no predicate or one that holds.
// With `withinClusters` a sequence that reaches into another cluster is refused too (the
// syllables of the Indic shapers).
int32_t applyFeaturePass(AtomStore* store, int32_t first, int32_t end, Font* font, uint32_t table, uint32_t script,
                         uint32_t language, const uint32_t* tags, const FeaturePredicate* predicates, uint32_t count,
                         bool withinClusters = false);

// A graphic's box {left, top, right, bottom} turned by an atom rotation (1 a quarter turn:
// its top becomes its left side).
void rotateBox(const int32_t* box, uint32_t rotation, int32_t* out);
// The width the atoms take on a line: leading space, advance and justification extra of
// every atom that is not a line break (justification class 2).
int32_t measureWidth(const AtomStore* store, int32_t first, int32_t end);

} // namespace cts
