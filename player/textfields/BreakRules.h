// Where a line of a classic text field may break: between two characters, by the SWF 8
// rule, the older rule, and the table of characters that must not start or end a line.
#pragma once

#include <cstdint>

namespace vello {

// Latin, Greek, Cyrillic, Armenian, Hebrew and the extended Latin and punctuation blocks.
bool isWesternCode(uint16_t code);
// A break between `ch` and `next` (0: `ch` ends the text) by the no-break tables.
bool isTableBreak(uint16_t ch, uint16_t next);
// The same test over native double-byte code values; only below 128 on both sides, or
// without `doubleByteText`, it is the plain after-hyphen-or-space rule.
bool isDoubleByteBreak(uint16_t ch, uint16_t next, bool doubleByteText);
// The breaker of SWF 8 and later: with `unicode` off the double-byte rule.
bool isBreakSwf8(uint16_t ch, uint16_t next, bool unicode, bool doubleByteText);
// The breaker below SWF 8; also breaks before a hyphen.
bool isBreakLegacy(uint16_t ch, uint16_t next, bool unicode, bool doubleByteText);

} // namespace vello
