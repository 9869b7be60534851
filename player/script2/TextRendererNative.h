// The older engine's `TextRenderer` natives (tables 2150 and 2151, one dispatcher); the
// method index: 0 and 1 set a cutoff table, 2 and 3 get and set the anti-alias
// override, 4 and 5 the maximum level, 10 and 11 the display mode.
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

void textRendererNative(NativeCallInfo* call);

} // namespace vello
