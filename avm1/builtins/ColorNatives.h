// The older engine's Color object (id 700): an ordinary object whose member "target" names a
// clip, resolved anew on every call, whose display node's colour transform the four methods
// read and write. Multipliers are signed 16-bit values where 256 stands for 1.0; the transform
// object of indexes 1 and 3 gives them in percent ("ra", "ga", "ba", "aa") beside the offsets
// ("rb", "gb", "bb", "ab").
#pragma once

namespace vello {

struct NativeCallInfo;

// Index 0 setRGB, 1 setTransform, 2 getRGB, 3 getTransform; any other does nothing.
void colorNatives(NativeCallInfo* call);

// Puts the dispatcher into the native table.
void installColorNatives();

} // namespace vello
