// The filter families of the native table: the drop shadow (id 1101), blur (1102), glow
// (1103), bevel (1107), gradient glow and bevel (1108), convolution (1109), colour matrix
// (1110) and displacement map (1111), each constructing its script object over a filter
// record of its kind and reading and writing the record's settings in the record's own
// units, and the clone shared by all of them (1112).
//
// A filter object's type code (and native kind) names its record: 28 drop shadow, 29
// blur, 30 glow, 31 bevel, 32 gradient glow, 33 gradient bevel, 34 convolution, 35 colour
// matrix, 36 displacement map. The object owns the record and deletes it as it dies.
#pragma once

#include <cstdint>

namespace vello {

class ObjectHost;
class ScriptAtom;
struct NativeCallInfo;

// Index 0 constructs (with new), odd indexes get and even ones set a property, in the
// orders of the script classes; id 1108 constructs a gradient bevel at index 1000.
void dropShadowFilterNatives(NativeCallInfo* call);
void blurFilterNatives(NativeCallInfo* call);
void glowFilterNatives(NativeCallInfo* call);
void bevelFilterNatives(NativeCallInfo* call);
void gradientFilterNatives(NativeCallInfo* call);
void convolutionFilterNatives(NativeCallInfo* call);
void colorMatrixFilterNatives(NativeCallInfo* call);
void displacementMapFilterNatives(NativeCallInfo* call);
// Index 1 on a filter object: a new object of the same kind and prototype over a copy of
// its record.
void filterCloneNatives(NativeCallInfo* call);

// Puts the nine dispatchers into the native table.
void installFilterNatives();

} // namespace vello
