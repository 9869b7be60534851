// The Color natives (id 700) of the native table.
#include "avm1/builtins/ColorNatives.h"

#include "avm1/builtins/GeometryValues.h"

#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script2/ScriptPaths.h"

#include "net/http/security/SecurityContext.h"

#include <cmath>
#include <cstdint>

namespace vello {

namespace {

constexpr uint32_t kColorFamily = 700;

enum ColorMethod : uint32_t {
    kSetRGB = 0,
    kSetTransform = 1,
    kGetRGB = 2,
    kGetTransform = 3,
};

// The channels in the order of the text "rgba".
constexpr char kChannels[] = "rgba";

// A node's colour transform with its values sign-extended, channel by channel in the order red,
// green, blue, alpha.
struct Channels {
    int32_t multiplier[4];
    int32_t offset[4];
};

Channels channelsOf(const render::ColorTransform& from)
{
    return {{from.redMultiplier, from.greenMultiplier, from.blueMultiplier, from.alphaMultiplier},
            {from.redOffset, from.greenOffset, from.blueOffset, from.alphaOffset}};
}

// The clip the colour object's "target" names, under the access rule of the player's own
// interface; null when it names none.
SObject* targetNode(NativeCallInfo* call, CorePlayer& player)
{
    const ScriptAtom self = call->m_this.unboxed();
    if (self.kind() != ScriptAtom::kObject)
        return nullptr;
    ScriptObject* const object = player.scriptConversions().toObject(self);
    const ScriptProperty* const target = object ? object->findMemberByName("target") : nullptr;
    if (!target || target->m_value.unboxed().isUndefined())
        return nullptr;
    ScriptAtom copy = target->m_value;
    char* const path = player.scriptConversions().toString(copy);
    if (!path)
        return nullptr;
    ScriptThread* const timeline = player.scriptPaths().findTargetThread(timelineNode(call->m_thread), path, nullptr);
    freeCString(path);
    if (!timeline)
        return nullptr;
    // Clips of the player's own interface answer only its own code.
    const SecurityContext* const owner = timeline->player ? timeline->player->securityContext : nullptr;
    const SecurityContext* const active = player.security().currentContext();
    if (owner && owner->isInPlayerUiDomain() && active && active != owner)
        return nullptr;
    return timelineNode(timeline);
}

void store(SObject* node, const Channels& values, uint32_t flags)
{
    render::ColorTransform transform;
    transform.redMultiplier = int16_t(values.multiplier[0]);
    transform.greenMultiplier = int16_t(values.multiplier[1]);
    transform.blueMultiplier = int16_t(values.multiplier[2]);
    transform.alphaMultiplier = int16_t(values.multiplier[3]);
    transform.redOffset = int16_t(values.offset[0]);
    transform.greenOffset = int16_t(values.offset[1]);
    transform.blueOffset = int16_t(values.offset[2]);
    transform.alphaOffset = int16_t(values.offset[3]);
    transform.flags = flags;
    node->setColorTransform(transform);
    node->setModified(kNodeChanged);
    // Whatever the version of the movie that defines the node.
    node->flags |= kNodeScriptTransform;
}

void setRGB(NativeCallInfo* call, CorePlayer& player, SObject* node, Channels values)
{
    if (call->m_argc < 1)
        return;
    const uint32_t colour = uint32_t(integerArgument(player, call->m_argv[0]));
    const int32_t red = int32_t((colour >> 16) & 0xff);
    const int32_t green = int32_t((colour >> 8) & 0xff);
    const int32_t blue = int32_t(colour & 0xff);
    values.multiplier[0] = values.multiplier[1] = values.multiplier[2] = 0;
    values.offset[0] = red;
    values.offset[1] = green;
    values.offset[2] = blue;
    const bool offsets = values.offset[3] != 0 || red != 0 || green != 0 || blue != 0;
    store(node, values, render::ColorTransform::kHasMultiply | (offsets ? render::ColorTransform::kHasAdd : 0));
}

// A percentage times 256 / 100 cut toward zero to 32 bits (NaN 0).
int32_t multiplierOf(double percent)
{
    const double scaled = std::trunc(percent * 256.0 / 100.0);
    if (!(scaled == scaled) || std::isinf(scaled))
        return 0;
    return int32_t(CorePlayer::toUint32(scaled));
}

void setTransform(NativeCallInfo* call, CorePlayer& player, SObject* node, Channels values)
{
    if (call->m_argc < 1)
        return;
    ScriptObject* const object = player.scriptConversions().toObject(call->m_argv[0]);
    if (!object)
        return;
    for (int channel = 0; channel < 4; ++channel) {
        const char multiplierName[] = {kChannels[channel], 'a', '\0'};
        const char offsetName[] = {kChannels[channel], 'b', '\0'};
        if (const ScriptProperty* const member = object->findMemberByName(multiplierName))
            values.multiplier[channel] = multiplierOf(numberArgument(player, member->m_value));
        if (const ScriptProperty* const member = object->findMemberByName(offsetName))
            values.offset[channel] = integerArgument(player, member->m_value);
    }
    uint32_t flags = 0;
    for (int channel = 0; channel < 4; ++channel) {
        values.multiplier[channel] = int16_t(uint16_t(uint32_t(values.multiplier[channel]) & 0xffffu));
        values.offset[channel] = int16_t(uint16_t(uint32_t(values.offset[channel]) & 0xffffu));
        if (values.multiplier[channel] != 256)
            flags |= render::ColorTransform::kHasMultiply;
        if (values.offset[channel] != 0)
            flags |= render::ColorTransform::kHasAdd;
    }
    store(node, values, flags);
}

void getRGB(NativeCallInfo* call, CorePlayer& player, const Channels& values)
{
    // The sign-extended offsets unmasked: a negative one reaches the channels above it.
    const int32_t rgb = int32_t(uint32_t(values.offset[0]) * 65536u | uint32_t(values.offset[1]) * 256u
                                | uint32_t(values.offset[2]));
    call->m_result.setInt(rgb, player);
}

void getTransform(NativeCallInfo* call, CorePlayer& player, const Channels& values)
{
    call->m_result.release();
    call->m_result.setNewObject(player);
    const ScriptAtom made = call->m_result.unboxed();
    ScriptObject* const object = made.kind() == ScriptAtom::kObject ? made.object() : nullptr;
    if (!object)
        return;
    for (int channel = 0; channel < 4; ++channel) {
        const char multiplierName[] = {kChannels[channel], 'a', '\0'};
        const char offsetName[] = {kChannels[channel], 'b', '\0'};
        object->setNumberMemberByName(multiplierName, values.multiplier[channel] * 100 * 0.00390625);
        object->setNumberMemberByName(offsetName, values.offset[channel]);
    }
    player.scriptGlobals().setObjectClassByName(object, "Object", false);
}

} // namespace

void colorNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    SObject* const node = targetNode(call, player);
    if (!node)
        return;
    const Channels values = channelsOf(node->attr().colorTransform);
    switch (call->m_index) {
    case kSetRGB:
        setRGB(call, player, node, values);
        break;
    case kSetTransform:
        setTransform(call, player, node, values);
        break;
    case kGetRGB:
        getRGB(call, player, values);
        break;
    case kGetTransform:
        getTransform(call, player, values);
        break;
    default:
        break;
    }
}

void installColorNatives()
{
    NativeDispatchTable::install(kColorFamily, &colorNatives);
}

} // namespace vello
