// The ColorTransform family (id 1105 of the native table): an object of four multipliers
// and four offsets held as doubles, with an accessor for each, the combined RGB offset
// and the concatenation with a second transform.
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 1105, by method index: 0 the constructor (new: eight values, or a transform to
// copy), 1 concat; getter and setter pairs 101/102 alphaMultiplier, 103/104
// redMultiplier, 105/106 greenMultiplier, 107/108 blueMultiplier, 109/110 alphaOffset,
// 111/112 redOffset, 113/114 greenOffset, 115/116 blueOffset, 117/118 rgb; any other
// index nothing.
void colorTransformNatives(NativeCallInfo* call);

void installColorTransformNatives();

} // namespace vello
