// The older engine's native family 250: setInterval, setTimeout and clearInterval.
#include "player/host/IntervalMgr.h"
#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/core/StringRep16.h"
#include "player/host/CorePlayer.h"
#include "player/script2/NativeTable.h"

#include "memory/CriticalSection.h"

#include <cstdlib>
#include <optional>

namespace vello {

namespace {

constexpr int32_t kRepeating = 0;
constexpr int32_t kClear = 1;
constexpr int32_t kOneShot = 2;

// An integer atom's value; any other value as a number, then to unsigned 32 bits taken
// as signed.
int32_t periodOf(CorePlayer& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    const double number = value.tag() == ScriptAtom::kNumber ? value.numberValue() : player.scriptConversions().toNumber(value);
    return int32_t(CorePlayer::toUint32(number));
}

void registerInterval(CorePlayer& player, int32_t argc, const ScriptAtom* args, bool repeat, ScriptAtom& result)
{
    if (argc < 2 || args[1].isUndefined())
        return;
    ScriptObject* object = nullptr;
    if (args[0].tag() == ScriptAtom::kObject || args[0].tag() == ScriptAtom::kMovieClip)
        object = player.scriptConversions().toObject(args[0]);
    if (!object)
        return;
    char* methodName = nullptr;
    int32_t first = 2;
    int32_t period;
    if (object->isFunction()) {
        period = periodOf(player, args[1]);
    } else {
        if (argc < 3 || args[2].isUndefined())
            return;
        methodName = player.scriptConversions().toString(args[1]);
        period = periodOf(player, args[2]);
        first = 3;
    }
    SecurityContext* const context = player.version().currentSwfVersion() >= 8 ? player.security().currentContext() : nullptr;
    const uint32_t extra = uint32_t(argc - first);
    double id = 0;
    bool added = false;
    if (IntervalMgr* intervals = player.services().m_intervals.get()) {
        std::optional<Gelmo::CriticalSectionGuard> pacing;
        if (FramePacer* pacer = player.pacing().framePacer())
            pacing.emplace(pacer->m_pacingLock);
        added = intervals->addClassicInterval(object, methodName, period, repeat, extra, args + first, &player,
                                              player.security().m_activeScriptPlayer, context, id);
    }
    if (added)
        result.setNumber(player, id);
    freeCString(methodName);
}

void clearOne(CorePlayer& player, int32_t argc, const ScriptAtom* args)
{
    if (argc < 1 || args[0].isUndefined())
        return;
    IntervalMgr* intervals = player.services().m_intervals.get();
    if (!intervals)
        return;
    // Converted as the period is.
    const double id = double(periodOf(player, args[0]));
    if (!intervals->isClearDenied(id, player.security().currentContext()))
        intervals->clearInterval(id);
}

} // namespace

void intervalDispatcher(NativeCallInfo* call)
{
    if (call->m_index <= uint32_t(INT32_MAX))
        intervalNative(static_cast<CorePlayer&>(*call->m_player), call->m_argc, call->m_argv, int32_t(call->m_index),
                       call->m_result);
}

void intervalNative(CorePlayer& player, int32_t argc, const ScriptAtom* args, int32_t selector, ScriptAtom& result)
{
    switch (selector) {
    case kRepeating:
    case kOneShot:
        registerInterval(player, argc, args, selector == kRepeating, result);
        break;
    case kClear:
        clearOne(player, argc, args);
        break;
    default:
        break;
    }
}

} // namespace vello
