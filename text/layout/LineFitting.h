// Line fitting: where a line ends and how its spacing is adjusted. A justifier record
// classifies every cluster for justification and supplies spacing records;
// `classifyForJustifier` stores those classes and the line-break classes once per
// shaping; `fitLine` then walks clusters from the line start, measures them with tracking
// and spacing, resolves tab stops, keeps the candidate breaks, lets the justifier choose
// between the last fitting and the first overflowing one, optionally asks a hyphenation
// provider for a split, spreads the remaining width over the spacing priorities and
// writes the per-cluster spacing into the atoms. Widths are 1/2048 pixel, spacing
// factors have 11 fraction bits (2048 = 1.0). Sums are taken in 64 bits and saturate.
#pragma once

#include "text/layout/AtomStore.h"

#include <cstdint>

namespace cts {

constexpr int32_t kSpacingPriorities = 10;

// Applied to an amount w (a space's natural width or a font size): w × optimum to the
// natural width, w × (optimum − min) to the shrink total of its shrink priority,
// w × (max − optimum) to the stretch total of its stretch priority, w to the amount total
// of its shrink priority.
struct SpacingRecord {
    int32_t shrinkPriority = 0;
    int32_t min = 0;
    int32_t optimum = 0;
    int32_t max = 0;
    int32_t stretchPriority = 0;
};

enum TabMode : int32_t {
    kTabNone = 0,
    kTabStart = 1,
    kTabCentre = 2,
    kTabDecimal = 3,
    kTabEnd = 4,
};

// One candidate line end, copied whole.
struct FitState {
    uint32_t paragraphLevel = 0;
    int32_t start = 0;
    bool hasTab = false;
    int32_t tabMode = kTabNone;
    int32_t tabAtom = -1;
    int64_t tabRemaining = 0;
    bool hyphenated = false;
    int64_t naturalWidth = 0;
    int64_t shrink[kSpacingPriorities] = {};
    int64_t stretch[kSpacingPriorities] = {};
    int64_t amount[kSpacingPriorities] = {};
    int32_t contentEnd = 0;
    int32_t hangingEnd = 0;
    int64_t hangingWidth = 0;
};

struct Justifier;

using BreakClassOverride = uint32_t (*)(const Justifier* justifier, uint32_t cp);
using WidthClassOperation = uint32_t (*)(const Justifier* justifier, uint32_t cp, uint32_t vertical);
using ClassifyOperation = void (*)(const Justifier* justifier, AtomStore* store, int32_t first, int32_t end);
using HangingOperation = bool (*)(const Justifier* justifier, uint32_t justifyClass);
using ClassSpacingOperation = const SpacingRecord* (*)(const Justifier* justifier, uint32_t justifyClass);
// Side 1: the neighbour is the cluster before in visual order; side 0: the one after.
using PairSpacingOperation = const SpacingRecord* (*)(const Justifier* justifier, uint32_t own, uint32_t neighbour,
                                                      uint32_t side);
using TrackingAppliesOperation = bool (*)(const Justifier* justifier, uint32_t own, uint32_t neighbour, uint32_t side);
// True keeps the fitting state, false takes the overflowing one.
using KeepFittingOperation = bool (*)(const Justifier* justifier, const FitState* fitting, int32_t fittingEnd,
                                      const FitState* overflowing, int32_t overflowingEnd, int32_t width,
                                      const AtomStore* store);

enum JustifyMode : int32_t {
    kJustifyNone = 0,
    kJustifyAllButLast = 1,
    kJustifyAll = 2,
};

struct Justifier {
    Allocator* allocator = nullptr;
    int32_t mode = kJustifyAllButLast;
    BreakClassOverride breakClassOverride = nullptr;
    WidthClassOperation widthClass = nullptr;
    ClassifyOperation classify = nullptr;
    HangingOperation isHanging = nullptr;
    ClassSpacingOperation classSpacing = nullptr;
    PairSpacingOperation pairSpacing = nullptr;
    TrackingAppliesOperation trackingApplies = nullptr;
    KeepFittingOperation keepFitting = nullptr;
    // The space justifier's French flag; the East Asian justifier's style.
    uint8_t style = 0;
};

// Justification classes of the space justifier.
enum SpaceJustifyClass : uint32_t {
    kJustifyOther = 0,
    kJustifyTab = 1,
    kJustifyLineBreak = 2,
    kJustifyGraphic = 3,
    kJustifyGroup = 4,
    kJustifySpace = 5,
    kJustifyFixedSpace = 6,
    kJustifyFrenchSpace = 7,
};

struct SpaceJustifier : Justifier {
    // Rows: class 6, class 5, class 7.
    SpacingRecord classRecords[3];
    SpacingRecord letterSpacing;
};

// A space justifier for the locale (null for none), or null with kind 1 in `err`.
// Released through its allocator.
Justifier* createSpaceJustifier(Allocator* allocator, ErrorCell* err, const LocaleRecord* locale);
void releaseJustifier(Justifier* justifier);
// Row 0 class 6, row 1 class 5, row 2 class 7; the priorities stay.
void setSpacingRow(Justifier* justifier, int32_t row, int32_t min, int32_t optimum, int32_t max);
void setLetterSpacing(Justifier* justifier, int32_t min, int32_t optimum, int32_t max);

// How far the state is from `width`: 2048 for each priority used up, the fraction of the
// first one that is not; 0x7FFFF7FF (stretching) or 0x7FFFFFFF (shrinking) when even the
// five even priorities are not enough.
constexpr int32_t kBadnessUnstretchable = 0x7FFFF7FF;
constexpr int32_t kBadnessUnshrinkable = 0x7FFFFFFF;
int32_t adjustmentBadness(const FitState* state, int32_t width);

// East Asian width, justification and break classes of atoms first to end - 1.
void classifyForJustifier(AtomStore* store, int32_t first, int32_t end, const Justifier* justifier);

struct TabStop {
    // From the line start, 1/2048 pixel.
    int32_t position = 0;
    // TabMode 1-4.
    int32_t alignment = kTabStart;
};

// The next tab stop beyond `position` (from the line start); false when there is none.
struct TabResolver {
    void* context = nullptr;
    bool (*next)(void* context, int32_t position, TabStop* stop) = nullptr;
};

// Whether the text at `charIndex` starts with the current decimal stop's token.
struct DecimalProbe {
    void* context = nullptr;
    bool (*startsToken)(void* context, uint32_t charIndex) = nullptr;
};

// One split a hyphenation provider offers: atoms from to to - 1 of `atoms` take the
// place of the characters replaceFirst to replaceEnd - 1.
struct HyphenationCandidate {
    AtomStore* atoms = nullptr;
    int32_t from = 0;
    int32_t to = 0;
    uint32_t replaceFirst = 0;
    uint32_t replaceEnd = 0;
};

struct HyphenationIterator;

// The engine makes no provider; the text-block natives hand theirs in.
struct HyphenationProvider {
    void* context = nullptr;
    HyphenationIterator* (*open)(void* context, ErrorCell* err, uint32_t firstChar, uint32_t endChar) = nullptr;
    bool (*next)(HyphenationIterator* iterator) = nullptr;
    void (*begin)(HyphenationIterator* iterator) = nullptr;
    bool (*candidate)(HyphenationIterator* iterator, HyphenationCandidate* out) = nullptr;
    void (*release)(HyphenationIterator* iterator, AtomStore* atoms) = nullptr;
    void (*close)(HyphenationIterator* iterator) = nullptr;
};

struct LineFitResult {
    // After the last atom whose width counts (hanging atoms excluded).
    int32_t contentEnd = 0;
    // The first atom of the next line; the start when nothing fits.
    int32_t breakIndex = 0;
    int32_t naturalWidth = 0;
    int32_t width = 0;
    int32_t hasTab = 0;
    int32_t hyphenated = 0;
};

// Fits one line from `start` into `width`; the new atom count. The resolver, probe and
// provider may be null.
int32_t fitLine(AtomStore* store, int32_t start, int32_t count, uint32_t paragraphLevel, int32_t width,
                bool fitSomething, const Justifier* justifier, const TabResolver* tabs, const DecimalProbe* probe,
                const HyphenationProvider* hyphenation, LineFitResult* result);

// The line width a fitter sum saturates to.
inline int32_t saturateWidth(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

} // namespace cts
