// The East Asian justifier record: how Chinese, Japanese and Korean lines are justified.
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
Justifier* createEastAsianJustifier(Allocator* allocator, ErrorCell* err, const LocaleRecord* locale);

} // namespace cts
