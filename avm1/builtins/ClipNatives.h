// The methods of the older engine's movie clips (id 900): timeline control, depths, attaching,
// duplicating and removing child clips, coordinate conversion, hit tests, dragging, audio and
// bitmap attachment, and the display properties SWF 8 added (tab index, the lock-root flag,
// bitmap caching, opaque background, scroll rectangle, filters, transform, blend mode).
//
// Script depths are stored plus 16384; stored depths from 0x7EFFFFFD on belong to the player's
// own interface. No operation raises a script error: a missing clip, argument or access leaves
// the result undefined.
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

// Indexes 0 to 26 the methods (9 none), 200 to 503 the properties' reads and writes.
void clipNatives(NativeCallInfo* call);

// Puts the dispatcher into the native table.
void installClipNatives();

} // namespace vello
