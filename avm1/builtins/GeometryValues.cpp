// Geometry values between the player's records and the older engine's script classes.
#include "avm1/builtins/GeometryValues.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"
#include "player/display/TransformBlock.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ColorTransformValues.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptPaths.h"

#include <cstring>

namespace vello {

namespace {

constexpr double kTwipsPerPixel = 20.0;

ScriptAtom numberAtom(Script2Host& player, double value)
{
    ScriptAtom atom;
    atom.setNumber(player, value);
    return atom;
}

// A 32-bit value cut toward zero (NaN 0), kept in 16 bits.
int16_t fixedField(double value)
{
    return int16_t(uint16_t(uint32_t(render::sat_cast<int32_t>(value)) & 0xffffu));
}

// The clip a target path names from the calling timeline, or null.
SObject* clipAtPath(NativeCallInfo* call, const char* path)
{
    if (!path)
        return nullptr;
    ScriptThread* const found =
        call->m_player->scriptPaths().findTargetThread(timelineNode(call->m_thread), path, nullptr);
    return found ? timelineNode(found) : nullptr;
}

SObject* clipOfValue(NativeCallInfo* call, const ScriptAtom& value)
{
    char* const path = call->m_player->scriptConversions().toString(value);
    SObject* const clip = clipAtPath(call, path);
    freeCString(path);
    return clip;
}

} // namespace

void constructScriptClass(NativeCallInfo* call, const char* className, const ScriptAtom* args, int32_t argc)
{
    Script2Host& player = *call->m_player;
    ScriptAtom key;
    player.scriptNames().makeName(key, className);
    ScriptAtom found;
    const bool resolved = player.scriptLookup().getVariable(call->m_thread, key, found, nullptr, 0);
    ScriptObject* const classObject = resolved && found.kind() == ScriptAtom::kObject ? player.scriptConversions().toObject(found) : nullptr;
    if (classObject) {
        for (int32_t i = argc; i-- > 0;)
            player.stack().push(args[i]);
        if (player.scriptCalls().callMethod(classObject, timelineNode(call->m_thread), player.scriptNames().names().m_emptyStringAtom,
                                            argc, true, nullptr, 0, false))
            player.abortPendingActions(1);
        // The stack hands its reference over with the value.
        const ScriptAtom made = player.stack().pop();
        call->m_result.release();
        call->m_result.setWord(made.word());
    }
    found.release();
}

void makeScriptRectangle(NativeCallInfo* call, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Script2Host& player = *call->m_player;
    const ScriptAtom args[] = {numberAtom(player, x), numberAtom(player, y), numberAtom(player, width),
                               numberAtom(player, height)};
    constructScriptClass(call, "vello.geom.Rectangle", args, 4);
}

void makeScriptMatrix(NativeCallInfo* call, const render::MATRIX& matrix)
{
    Script2Host& player = *call->m_player;
    const ScriptAtom args[] = {numberAtom(player, render::matrixGetA(matrix)), numberAtom(player, render::matrixGetB(matrix)),
                               numberAtom(player, render::matrixGetC(matrix)), numberAtom(player, render::matrixGetD(matrix)),
                               numberAtom(player, matrix.tx / kTwipsPerPixel), numberAtom(player, matrix.ty / kTwipsPerPixel)};
    constructScriptClass(call, "vello.geom.Matrix", args, 6);
}

void makeScriptColorTransform(NativeCallInfo* call, const render::ColorTransform& fixed)
{
    Script2Host& player = *call->m_player;
    const ScriptAtom args[] = {numberAtom(player, fixed.redMultiplier / 256.0), numberAtom(player, fixed.greenMultiplier / 256.0),
                               numberAtom(player, fixed.blueMultiplier / 256.0), numberAtom(player, fixed.alphaMultiplier / 256.0),
                               numberAtom(player, fixed.redOffset),    numberAtom(player, fixed.greenOffset),
                               numberAtom(player, fixed.blueOffset),   numberAtom(player, fixed.alphaOffset)};
    constructScriptClass(call, "vello.geom.ColorTransform", args, 8);
}

void makeScriptPoint(NativeCallInfo* call, double x, double y)
{
    Script2Host& player = *call->m_player;
    const ScriptAtom args[] = {numberAtom(player, x), numberAtom(player, y)};
    constructScriptClass(call, "vello.geom.Point", args, 2);
}

bool readScriptMatrix(CorePlayer& player, const ScriptAtom& value, render::MATRIX* out)
{
    render::MATRIX read;
    if (!player.readMatrixObject(value, &read))
        return false;
    *out = read;
    return true;
}

void toFixedColorTransform(const ColorTransformValues& values, render::ColorTransform* out)
{
    out->redMultiplier = fixedField(values.redMultiplier * 256.0);
    out->greenMultiplier = fixedField(values.greenMultiplier * 256.0);
    out->blueMultiplier = fixedField(values.blueMultiplier * 256.0);
    out->alphaMultiplier = fixedField(values.alphaMultiplier * 256.0);
    out->redOffset = fixedField(values.redOffset);
    out->greenOffset = fixedField(values.greenOffset);
    out->blueOffset = fixedField(values.blueOffset);
    out->alphaOffset = fixedField(values.alphaOffset);
    out->flags = 0;
    if (out->redMultiplier != 256 || out->greenMultiplier != 256 || out->blueMultiplier != 256 || out->alphaMultiplier != 256)
        out->flags |= render::ColorTransform::kHasMultiply;
    if (out->redOffset != 0 || out->greenOffset != 0 || out->blueOffset != 0 || out->alphaOffset != 0)
        out->flags |= render::ColorTransform::kHasAdd;
}

void setScale9Grid(SObject* node, NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    call->m_result.setBoolean(false);
    render::SRECT grid;
    render::rectSetEmpty(&grid);
    if (call->m_argc == 1 && call->m_argv[0].unboxed().kind() == ScriptAtom::kObject
        && !player.readRectObject(call->m_argv[0].unboxed(), &grid))
        render::rectSetEmpty(&grid);
    if (!render::rectIsEmpty(grid)) {
        grid.xmin = render::sat_cast<int32_t>(grid.xmin * kTwipsPerPixel);
        grid.xmax = render::sat_cast<int32_t>(grid.xmax * kTwipsPerPixel);
        grid.ymin = render::sat_cast<int32_t>(grid.ymin * kTwipsPerPixel);
        grid.ymax = render::sat_cast<int32_t>(grid.ymax * kTwipsPerPixel);
    }
    node->setScale9Grid(grid);
    // Whether the grid lays the node out under an identity drawing state.
    ScopedTransformBlock identity;
    TransformBlock::setIdentity(&identity.block(), player.useSwf8Features() ? render::MatrixForm::kFloat : render::MatrixForm::kFixed);
    Scale9Map layout;
    call->m_result.setBoolean(node->scale9For(identity.block(), &layout, nullptr) == &layout);
    node->setModified(kNodeChanged);
    if (node->swfVersion() > 8)
        node->flags |= kNodeScriptTransform;
}

void getBoundsInSpace(NativeCallInfo* call, int32_t boundsMode)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    SObject* const clip = clipOfValue(call, call->m_this);
    SObject* const space = call->m_argc > 0 ? clipOfValue(call, call->m_argv[0]) : clip;
    if (!clip || !space)
        return;
    // The clip's own space: its content without its matrix.
    const render::MATRIX kept = clip->matrix;
    render::matrixIdentity(&clip->matrix, render::MatrixForm(kept.flags & render::MATRIX::kFloatForm));
    render::SRECT bounds;
    clip->computeBounds(&bounds, false, boundsMode == 0);
    clip->matrix = kept;
    if (space != clip && !render::rectIsEmpty(bounds)) {
        render::SRECT mapped;
        render::rectSetEmpty(&mapped);
        for (int32_t corner = 0; corner < 4; ++corner) {
            render::SPOINT point;
            render::rectGetCorner(bounds, corner, &point);
            player.localToGlobal(clip, &point, false);
            player.globalToLocal(space, &point, false);
            render::rectUnionPoint(point, &mapped);
        }
        bounds = mapped;
    }
    ScriptObject* const result = player.newScriptObject();
    result->setNumberMemberByName("xMin", bounds.xmin / kTwipsPerPixel);
    result->setNumberMemberByName("xMax", bounds.xmax / kTwipsPerPixel);
    result->setNumberMemberByName("yMin", bounds.ymin / kTwipsPerPixel);
    result->setNumberMemberByName("yMax", bounds.ymax / kTwipsPerPixel);
    call->m_result.assignObject(result);
}

double numberArgument(Script2Host& player, const ScriptAtom& given)
{
    const ScriptAtom value = given.unboxed();
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    if (value.tag() == ScriptAtom::kNumber)
        return value.numberValue();
    return player.scriptConversions().toNumber(value);
}

int32_t integerArgument(Script2Host& player, const ScriptAtom& given)
{
    const ScriptAtom value = given.unboxed();
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    return int32_t(toUint32(numberArgument(player, value)));
}

const char* const BlendModeNames[kBlendModeNameCount + 1] = {
    "opaque",   "normal", "layer", "multiply", "screen",  "lighten", "darken",    "difference",
    "add",      "subtract", "invert", "alpha", "erase", "overlay", "hardlight", nullptr,
};

const char* blendModeName(int32_t mode)
{
    const uint32_t index = uint32_t(mode) & 0xffu;
    return index < uint32_t(kBlendModeNameCount) ? BlendModeNames[index] : nullptr;
}

bool parseBlendMode(Script2Host& player, const ScriptAtom& given, uint8_t* mode)
{
    (void)player;
    const ScriptAtom value = given.unboxed();
    if (value.isUndefined() || value.isNull()) {
        *mode = 1;
        return true;
    }
    switch (value.tag()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber: {
        const int32_t whole = value.tag() == ScriptAtom::kInteger ? value.intValue() : render::sat_cast<int32_t>(value.numberValue());
        const uint8_t low = uint8_t(uint32_t(whole) & 0xffu);
        if (low < 1 || low > 15)
            return false;
        *mode = low;
        return true;
    }
    case ScriptAtom::kString:
    case ScriptAtom::kName: {
        char* const text = value.toCString();
        bool found = false;
        for (int32_t i = 0; text && i < kBlendModeNameCount && !found; ++i) {
            if (std::strcmp(text, BlendModeNames[i]) == 0) {
                *mode = uint8_t(i);
                found = true;
            }
        }
        freeCString(text);
        return found;
    }
    default:
        return false;
    }
}

} // namespace vello
