// The Transform family (id 1106 of the native table): an object made for a movie clip
// that reads and writes the clip's matrix and colour transform and reports its
// concatenated forms and pixel bounds, as long as the clip lives.
#pragma once

namespace vello {

struct NativeCallInfo;

// Id 1106, by method index: 0 the constructor (new, one movie-clip argument), 101 get
// matrix, 102 set matrix, 103 concatenated matrix, 105 get colour transform, 106 set
// colour transform, 107 concatenated colour transform, 109 pixel bounds; any other index
// nothing.
void transformNatives(NativeCallInfo* call);

void installTransformNatives();

} // namespace vello
