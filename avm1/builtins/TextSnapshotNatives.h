// The older engine's TextSnapshot (id 1067): an object of type code 26 over the snapshot record
// of a clip's static text (player/display/TextSnapshot.h, found again by depths), with the
// queries of its script face. The argument counts are exact; a script range (start, end) covers
// start to end - 1, which the record takes inclusive.
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

inline constexpr uint8_t kTextSnapshotObjectType = 26;

// Index 0 constructs (with new, one clip), 1 getCount, 2 setSelected, 3 getSelected, 4 getText,
// 5 getSelectedText, 6 hitTestTextNearPos, 7 findText, 8 setSelectColor, 9 getTextRunInfo.
void textSnapshotNatives(NativeCallInfo* call);

// Puts the dispatcher into the native table.
void installTextSnapshotNatives();

} // namespace vello
