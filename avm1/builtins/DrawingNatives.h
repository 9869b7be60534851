// The drawing methods of the older engine's movie clips (id 901): fills, gradients,
// bitmap fills, line styles and path commands appended to the drawing record of the
// clip's display node (made on first use), the clip's scale-9 grid both ways, and empty
// child clips. Coordinates arrive in pixels and are kept in twips, truncated toward zero
// and saturated at the 32-bit limits (NaN gives 0). SWF 8 added the line caps, joints,
// scale modes and miter limits, focal gradients and sixteen gradient entries.
#pragma once

#include <cstdint>

namespace vello {

class ScriptThread;
class SObject;
struct NativeCallInfo;

// Index 0 an empty child clip, 1 beginFill, 2 beginGradientFill, 3 moveTo, 4 lineTo,
// 5 curveTo, 6 lineStyle, 7 endFill, 8 clear, 9 lineGradientStyle, 10 reserved, 11
// beginBitmapFill, 12 the scale-9 grid read, 13 its write.
void drawingNatives(NativeCallInfo* call);

// The two ways a script places a new child clip under `timeline`'s clip.
enum class ClipCreation : int32_t {
    // Arguments name, depth: the movie's empty sprite (character 65530).
    kEmptyClip = 0,
    // Arguments symbol, name, depth [, init object]: the character the movie exports
    // under the symbol.
    kFromLibrary = 1,
};
// Places the new clip at the script depth plus 16384, replacing whatever stands there;
// the new node, or null. From SWF 6 on (or with no action context running) the call's
// result is the new clip.
SObject* createClipAtDepth(NativeCallInfo* call, ClipCreation mode, ScriptThread* timeline);

// Puts the dispatcher into the native table.
void installDrawingNatives();

} // namespace vello
