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

// The family's id and its indexes.
namespace clip_natives {

constexpr uint32_t kClipFamily = 900;

enum ClipMethod : uint32_t {
    kAttachMovie = 0,
    kSwapDepths = 1,
    kLocalToGlobal = 2,
    kGlobalToLocal = 3,
    kHitTest = 4,
    kGetBounds = 5,
    kGetBytesTotal = 6,
    kGetBytesLoaded = 7,
    kAttachAudio = 8,
    kGetDepth = 10,
    kSetMask = 11,
    kPlay = 12,
    kStop = 13,
    kNextFrame = 14,
    kPrevFrame = 15,
    kGotoAndPlay = 16,
    kGotoAndStop = 17,
    kDuplicate = 18,
    kRemove = 19,
    kStartDrag = 20,
    kStopDrag = 21,
    kNextHighestDepth = 22,
    kInstanceAtDepth = 23,
    kSwfVersion = 24,
    kAttachBitmap = 25,
    kGetRect = 26,
    kGetTabIndex = 200,
    kSetTabIndex = 201,
    kGetLockRoot = 300,
    kSetLockRoot = 301,
    kGetCacheAsBitmap = 401,
    kSetCacheAsBitmap = 402,
    kGetOpaqueBackground = 403,
    kSetOpaqueBackground = 404,
    kGetScrollRect = 405,
    kSetScrollRect = 406,
    kGetFilters = 417,
    kSetFilters = 418,
    kGetTransform = 419,
    kSetTransform = 420,
    kGetBlendMode = 500,
    kSetBlendMode = 501,
    kSetAttributeFlag4 = 503,
};

} // namespace clip_natives

// Indexes 0 to 26 the methods (9 none), 200 to 503 the properties' reads and writes.
void clipNatives(NativeCallInfo* call);

// Puts the dispatcher into the native table.
void installClipNatives();

} // namespace vello
