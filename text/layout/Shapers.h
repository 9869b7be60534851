// The script shapers: `mapAndShape` hands each run of one script to one of seven. A shaper
// is a pair of operations: prepare, before glyph mapping (rewrites characters, decomposes,
// marks joining forms, syllable classes and joiners), and shape, after mapping (chooses
// the OpenType features, a predicate per feature, and runs them through the layout
// engine). Also the per-script data: OpenType script tags, the Indic class bytes, the
// Thai private-use forms and the Tibetan ordering classes.
#pragma once

#include "text/layout/AtomStore.h"
#include "text/layout/GlyphMapping.h"

#include <cstdint>

namespace cts {

// Prepare: the new end. Shape: the new end.
using PrepareOperation = int32_t (*)(AtomStore* store, int32_t first, int32_t end);
using ShapeOperation = int32_t (*)(AtomStore* store, int32_t first, int32_t end, int32_t resolution);

struct Shaper {
    PrepareOperation prepare;
    ShapeOperation shape;
};

enum ShaperIndex : uint32_t {
    kShaperGeneric = 0,
    kShaperJoining = 1,
    kShaperHebrew = 2,
    kShaperIndic = 3,
    kShaperKhmer = 4,
    kShaperThaiLao = 5,
    kShaperTibetan = 6,
    kShaperCount = 7,
};

// The shaper of a script code.
uint32_t shaperIndex(uint32_t script);
const Shaper& shaperFor(uint32_t script);

// The OpenType script tag of a script code; 'DFLT' for codes without one.
uint32_t scriptTag(uint32_t script);
// The old-style tag of an Indic new-style tag ('dev2' to 'deva'), or 0.
uint32_t indicFallbackTag(uint32_t tag);

// `FeatureFlags` of the range; bit 4 looks at the boundaries first to end, both included.
uint32_t featureFlags(const AtomStore* store, int32_t first, int32_t end);
// Line breaks to spaces, default-ignorable characters and controls hidden (a hidden ZWJ
// or ZWNJ setting the next boundary's ligature level), mirrored characters at odd levels.
int32_t prepareDefault(AtomStore* store, int32_t first, int32_t end, uint32_t zwjLevel, uint32_t zwnjLevel);
// Hides atom i: -1 when it collapsed into the atom before it, else 0 (it became a space).
int32_t hideControl(AtomStore* store, int32_t i);
void markNonspacing(AtomStore* store, int32_t first, int32_t end);

// The predicates of the feature lists.
namespace predicate {
bool vertical(const AtomStore* store, const int32_t* positions, int32_t count);
bool lining(const AtomStore* store, const int32_t* positions, int32_t count);
bool oldStyle(const AtomStore* store, const int32_t* positions, int32_t count);
bool proportional(const AtomStore* store, const int32_t* positions, int32_t count);
bool tabular(const AtomStore* store, const int32_t* positions, int32_t count);
bool slashed(const AtomStore* store, const int32_t* positions, int32_t count);
bool title(const AtomStore* store, const int32_t* positions, int32_t count);
bool capitals(const AtomStore* store, const int32_t* positions, int32_t count);
bool smallCapitals(const AtomStore* store, const int32_t* positions, int32_t count);
bool ligature1(const AtomStore* store, const int32_t* positions, int32_t count);
bool ligature2(const AtomStore* store, const int32_t* positions, int32_t count);
bool ligature3(const AtomStore* store, const int32_t* positions, int32_t count);
bool ligature4(const AtomStore* store, const int32_t* positions, int32_t count);
bool kerningOn(const AtomStore* store, const int32_t* positions, int32_t count);
bool isolated(const AtomStore* store, const int32_t* positions, int32_t count);
bool initial(const AtomStore* store, const int32_t* positions, int32_t count);
bool medial(const AtomStore* store, const int32_t* positions, int32_t count);
bool final(const AtomStore* store, const int32_t* positions, int32_t count);
bool wordStart(const AtomStore* store, const int32_t* positions, int32_t count);
bool noZWNJ(const AtomStore* store, const int32_t* positions, int32_t count);
bool noJoiner(const AtomStore* store, const int32_t* positions, int32_t count);
} // namespace predicate

// A shaper's feature list: tags in order with their predicates (null for none).
constexpr uint32_t kMaxFeatures = 32;
struct FeatureList {
    uint32_t tags[kMaxFeatures] = {};
    FeaturePredicate predicates[kMaxFeatures] = {};
    uint32_t count = 0;
    void add(uint32_t tag, FeaturePredicate p = nullptr);
};
// The feature lists the generic, joining and Tibetan shapers request for `flags`.
void genericFeatures(uint32_t flags, FeatureList* substitutions, FeatureList* positionings);
void joiningFeatures(uint32_t flags, FeatureList* substitutions, FeatureList* positionings);
void tibetanFeatures(FeatureList* substitutions, FeatureList* positionings);

// The Indic class byte of a character (0 outside U+0900-U+0DFF and U+1780-U+17FF):
// bits 0-2 the type, bit 3 two-part vowel, bits 4-5 the position; for consonants bit 4
// reph-forming and bits 6-7 the special form.
uint32_t indicClass(uint32_t cp);
enum IndicType : uint32_t {
    kIndicOther = 0, kIndicConsonant = 1, kIndicVirama = 2, kIndicVowel = 3, kIndicVowelSign = 4,
    kIndicNukta = 5, kIndicSign = 6,
};
// Reorders the syllable first to end - 1 by the `shapeClass` values its atoms hold.
void reorderIndicSyllable(AtomStore* store, int32_t first, int32_t end);
// The Thai private-use glyph adjustments of a font without 'GSUB'.
void adjustThaiGlyphs(AtomStore* store, int32_t first, int32_t end, Font* font);
uint32_t tibetanOrderingClass(uint32_t cp);

} // namespace cts
