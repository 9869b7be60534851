// BitmapData of the older engine (id 1100): script bitmaps over the bitmap store, made
// with new or loaded from the movie's library, their pixel operations with the defaults,
// clamps and premultiplication of the script face, the integer result codes the methods
// answer, and the four read-only properties.
//
// A BitmapData object has type code 27; its native data is an `SBitmapCore` the object
// holds as one user. A bitmap that has neither pixels nor pending content is disposed:
// every method, the properties included, then answers -1.
#pragma once

#include <cstdint>

namespace vello {

class SBitmapCore;
class ScriptAtom;
class SObject;
struct NativeCallInfo;

inline constexpr uint8_t kBitmapDataObjectType = 27;

// Index 0 constructs (with new), 1 to 24 the methods, 40 the library load, 100, 102,
// 104 and 106 the width, height, rectangle and transparency; the rest answer -1.
void bitmapDataNatives(NativeCallInfo* call);

// The bitmap of a value: a BitmapData object's, or the bitmap a script Bitmap clip
// (character type 12) shows when the value is a clip or a target path naming one; null
// otherwise. With `flush`, a bitmap still showing library pixels takes its own first.
SBitmapCore* getBitmapDataNative(NativeCallInfo* call, const ScriptAtom& value, bool flush);
// The display node of a clip value (or a clip's object), or of the timeline a target path
// names from the calling timeline (null where the calling movie may not reach it); else
// null.
SObject* getClipDisplayNode(NativeCallInfo* call, const ScriptAtom& value);
// The result of the call becomes a new "vello.display.BitmapData" (the class by its
// dotted name, constructed with 1 and 1) over `bitmap`, which the object holds from now
// on. Where no such class exists the result stays undefined and `bitmap` is let go.
void makeBitmapDataObject(NativeCallInfo* call, SBitmapCore* bitmap);
// The native destructor of a BitmapData object: the charge to the collector is dropped
// and the object's use of the bitmap released.
void destroyBitmapDataNative(uintptr_t data);

// Puts the dispatcher into the native table.
void installBitmapDataNatives();

} // namespace vello
