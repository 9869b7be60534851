// The player's geometry records as the older engine's scripts see them: new script
// matrices, rectangles, colour transforms and points made through the classes of their
// dotted names, a script matrix read back, the fixed-point form of a colour transform of
// doubles, a clip's scale-9 grid and its bounds in another clip's space, and the blend
// modes by name. The families of the native table share them.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {

class CorePlayer;
class Script2Host;
class SObject;
struct ColorTransformValues;
struct NativeCallInfo;

// The result of a call takes a new object of the class `className` names from the
// calling timeline, constructed with `argc` arguments (the first first); a name that
// resolves to no object leaves the result undefined.
void constructScriptClass(NativeCallInfo* call, const char* className, const ScriptAtom* args, int32_t argc);

// "vello.geom.Rectangle" of the four integers.
void makeScriptRectangle(NativeCallInfo* call, int32_t x, int32_t y, int32_t width, int32_t height);
// "vello.geom.Matrix" with a, b, c, d and the translation in pixels.
void makeScriptMatrix(NativeCallInfo* call, const render::MATRIX& matrix);
// "vello.geom.ColorTransform" with the multipliers (8.8 fixed point) as numbers and the
// offsets as integers.
void makeScriptColorTransform(NativeCallInfo* call, const render::ColorTransform& fixed);
// "vello.geom.Point" of two numbers.
void makeScriptPoint(NativeCallInfo* call, double x, double y);

// The members "a", "b", "c", "d", "tx" and "ty" of an object (the translation in pixels)
// into `out`; false, `out` untouched, when the value is no object with all six.
bool readScriptMatrix(CorePlayer& player, const ScriptAtom& value, render::MATRIX* out);

// Multipliers times 256 and offsets, each cut toward zero to 32 bits and kept in 16; the
// flags tell which of the two kinds differ from the identity.
void toFixedColorTransform(const ColorTransformValues& values, render::ColorTransform* out);

// The scale-9 grid of `node` from the call's one rectangle argument (pixels; anything
// else gives no grid); the result is whether the grid lays the node out.
void setScale9Grid(SObject* node, NativeCallInfo* call);

// The bounds of the clip `this` names in the space of the clip the first argument names
// (its own without one): a new object with "xMin", "xMax", "yMin" and "yMax" in pixels.
// Mode 0 takes the strokes in, mode 1 leaves them out. A path that names no clip leaves
// the result as it is.
void getBoundsInSpace(NativeCallInfo* call, int32_t boundsMode);

// An argument as a number: integers and numbers as they are, anything else through the
// player's conversion.
double numberArgument(Script2Host& player, const ScriptAtom& value);
// An integer as it is, anything else as its number's 32-bit wrap.
int32_t integerArgument(Script2Host& player, const ScriptAtom& value);

// The blend modes' names by mode, 0 "opaque" to 14 "hardlight", then null.
inline constexpr int32_t kBlendModeNameCount = 15;
extern const char* const BlendModeNames[kBlendModeNameCount + 1];
// The name of the mode's low byte; null past the table.
const char* blendModeName(int32_t mode);
// Undefined and null give 1; a number its low byte when 1 to 15; a string the index of
// the first name it equals exactly. False for anything else.
bool parseBlendMode(Script2Host& player, const ScriptAtom& value, uint8_t* mode);

} // namespace vello
