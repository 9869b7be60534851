// The East Asian justifier record: how Chinese, Japanese and Korean lines are justified.
// Every cluster falls into one of thirty classes (brackets, commas, full stops, small kana,
// ideographs, Western letters, spaces ...), brackets and similar punctuation lose half
// their advance through the width classes, and the space between two clusters comes back
// as spacing records chosen by the classes' groups, which the line fitter shrinks and
// stretches by priority. Factors have 11 fraction bits.
#pragma once

#include "text/layout/LineFitting.h"

namespace cts {

// Its styles: 0 pushes kinsoku characters in, 1 only pushes them out, 2 takes the break
// of least adjustment.
enum EastAsianStyle : uint8_t {
    kEastAsianPushInKinsoku = 0,
    kEastAsianPushOutOnly = 1,
    kEastAsianLeastAdjustment = 2,
};

// A new East Asian justifier for the locale (null for none), or null with kind 1 in
// `err`. Released through `releaseJustifier`.
// The locale plays no part.
Justifier* createEastAsianJustifier(Allocator* allocator, ErrorCell* err, const LocaleRecord* locale);

// The justification class 0-29 of a character in horizontal or vertical text.
uint32_t eastAsianClass(uint32_t cp, bool vertical);

} // namespace cts
