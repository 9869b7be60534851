// The ColorTransform natives (id 1105) of the native table.
#include "avm1/builtins/ColorTransformNatives.h"

#include "avm1/builtins/GeometryValues.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ColorTransformValues.h"
#include "player/script2/NativeTable.h"

#include "memory/SystemAlloc.h"
#include "render/software/Geometry.h"

#include <new>

namespace vello {

namespace {

constexpr uint32_t kColorTransformFamily = 1105;
constexpr uint32_t kConstructor = 0;
constexpr uint32_t kConcat = 1;
constexpr uint32_t kFirstAccessor = 101;
constexpr uint32_t kGetRgb = 117;
constexpr uint32_t kSetRgb = 118;

// The fields of accessor pairs 101/102 to 115/116, in index order.
constexpr double ColorTransformValues::* kAccessorFields[] = {
    &ColorTransformValues::alphaMultiplier, &ColorTransformValues::redMultiplier,
    &ColorTransformValues::greenMultiplier, &ColorTransformValues::blueMultiplier,
    &ColorTransformValues::alphaOffset,     &ColorTransformValues::redOffset,
    &ColorTransformValues::greenOffset,     &ColorTransformValues::blueOffset,
};

void freeValues(uintptr_t data)
{
    Gelmo::systemFree(reinterpret_cast<void*>(data));
}

void construct(NativeCallInfo* call, ScriptObject* self)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    void* const block = Gelmo::systemAlloc(sizeof(ColorTransformValues), Gelmo::AllocFlags::CanFail);
    if (!block) {
        call->m_this.release();
        call->m_this.setUndefined();
        return;
    }
    auto* const values = new (block) ColorTransformValues();
    if (call->m_argc >= 8) {
        double ColorTransformValues::* const order[] = {
            &ColorTransformValues::redMultiplier, &ColorTransformValues::greenMultiplier,
            &ColorTransformValues::blueMultiplier, &ColorTransformValues::alphaMultiplier,
            &ColorTransformValues::redOffset,     &ColorTransformValues::greenOffset,
            &ColorTransformValues::blueOffset,    &ColorTransformValues::alphaOffset,
        };
        for (int32_t i = 0; i < 8; ++i)
            values->*order[i] = numberArgument(player, call->m_argv[i]);
    } else if (call->m_argc == 1) {
        player.readColorTransformObject(call->m_argv[0].unboxed(), values);
    }
    // A second construction on the same object lets the first record go.
    const ScriptObjectNativeRecord* const native = self->nativeRecord();
    if (native->m_nativeDestructor && native->m_nativeData)
        native->m_nativeDestructor(native->m_nativeData);
    self->setType(kColorTransformObjectType);
    self->setNativeData(reinterpret_cast<uintptr_t>(values));
    self->setNativeKind(kColorTransformObjectType, &freeValues);
}

void concat(CorePlayer& player, ColorTransformValues& values, const ScriptAtom& argument)
{
    ColorTransformValues other;
    if (!player.readColorTransformObject(argument.unboxed(), &other))
        return;
    const struct {
        double ColorTransformValues::* multiplier;
        double ColorTransformValues::* offset;
    } channels[] = {
        {&ColorTransformValues::alphaMultiplier, &ColorTransformValues::alphaOffset},
        {&ColorTransformValues::redMultiplier, &ColorTransformValues::redOffset},
        {&ColorTransformValues::greenMultiplier, &ColorTransformValues::greenOffset},
        {&ColorTransformValues::blueMultiplier, &ColorTransformValues::blueOffset},
    };
    for (const auto& channel : channels) {
        values.*channel.offset += values.*channel.multiplier * other.*channel.offset;
        values.*channel.multiplier *= other.*channel.multiplier;
    }
}

// Offsets outside 0..255 spill into the neighbouring channels' bits.
int32_t rgbOf(const ColorTransformValues& values)
{
    const uint32_t red = uint32_t(render::sat_cast<int32_t>(values.redOffset));
    const uint32_t green = uint32_t(render::sat_cast<int32_t>(values.greenOffset));
    const uint32_t blue = uint32_t(render::sat_cast<int32_t>(values.blueOffset));
    return int32_t(red << 16 | green << 8 | blue);
}

void setRgb(ColorTransformValues& values, int32_t rgb)
{
    const uint32_t v = uint32_t(rgb);
    values.redMultiplier = values.greenMultiplier = values.blueMultiplier = 0.0;
    values.redOffset = (v >> 16) & 0xffu;
    values.greenOffset = (v >> 8) & 0xffu;
    values.blueOffset = v & 0xffu;
}

} // namespace

void colorTransformNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    if (call->m_this.unboxed().kind() != ScriptAtom::kObject)
        return;
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this.unboxed());
    if (!self)
        return;
    if (call->m_index == kConstructor) {
        if (call->m_construct)
            construct(call, self);
        return;
    }
    if (self->type() != kColorTransformObjectType || !self->nativeRecord()->m_nativeData)
        return;
    ColorTransformValues& values = *reinterpret_cast<ColorTransformValues*>(self->nativeRecord()->m_nativeData);
    const uint32_t index = call->m_index;
    if (index == kConcat) {
        if (call->m_argc >= 1)
            concat(player, values, call->m_argv[0]);
    } else if (index >= kFirstAccessor && index < kGetRgb) {
        double ColorTransformValues::* const field = kAccessorFields[(index - kFirstAccessor) / 2];
        if ((index - kFirstAccessor) % 2 == 0)
            call->m_result.setNumber(player, values.*field);
        else if (call->m_argc >= 1)
            values.*field = numberArgument(player, call->m_argv[0]);
    } else if (index == kGetRgb) {
        call->m_result.setNumber(player, rgbOf(values));
    } else if (index == kSetRgb && call->m_argc >= 1) {
        setRgb(values, integerArgument(player, call->m_argv[0]));
    }
}

void installColorTransformNatives()
{
    NativeDispatchTable::install(kColorTransformFamily, &colorTransformNatives);
}

} // namespace vello
