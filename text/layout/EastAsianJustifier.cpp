#include "text/layout/EastAsianJustifier.h"

namespace cts {

// stand-in: the space justifier's record under the East Asian style until the East Asian
// classes, pair table and spacing records are built.
Justifier* createEastAsianJustifier(Allocator* allocator, ErrorCell* err, const LocaleRecord* locale)
{
    Justifier* const record = createSpaceJustifier(allocator, err, locale);
    if (record)
        record->style = kEastAsianPushInKinsoku;
    return record;
}

} // namespace cts
