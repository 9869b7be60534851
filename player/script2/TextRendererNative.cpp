// The older engine's `TextRenderer` (native tables 2150 and 2151): the movie's cutoff
// tables, its anti-alias override, its maximum level and the display mode, all reached
// through the glyph renderer's front under its lock.
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSelection.h"
#include "player/glyphs/CSMTables.h"
#include "player/glyphs/Vavuviz.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptAtom.h"
#include "player/script2/Script2Host.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/TextRendererNative.h"

#include <cmath>

namespace vello {

namespace {

enum Method : uintptr_t {
    kSetTableWithMark = 0,
    kSetTable = 1,
    kGetAntiAliasType = 2,
    kSetAntiAliasType = 3,
    kGetMaxLevel = 4,
    kSetMaxLevel = 5,
    kGetDisplayMode = 10,
    kSetDisplayMode = 11,
};

constexpr int32_t kOverrideOn = 1;
constexpr int32_t kOverrideOff = 0;
constexpr int32_t kOverrideNone = 999;

bool isString(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kString || value.tag() == ScriptAtom::kName;
}

DisplayMovie* rootMovie(Script2Host& player)
{
    DisplayTimeline* const root = player.rootPlayer();
    return root ? root->displayMovie() : nullptr;
}

// The movie of the script that called, when the call names one.
DisplayMovie* callerMovie(const NativeCallInfo& call)
{
    return call.m_thread ? call.m_thread->displayMovie() : nullptr;
}

int32_t styleIndex(const VelloString& style)
{
    static constexpr const char* kStyles[] = {"normal", "bold", "italic", "bolditalic"};
    for (int32_t i = 0; i < 4; ++i) {
        if (style.equalsCString(kStyles[i]))
            return i;
    }
    return saffron::kStyleNormal;
}

void setTable(Script2Host& player, const NativeCallInfo& call)
{
    if (call.m_argc < 4 || !isString(call.m_argv[0]) || !isString(call.m_argv[1]) || !isString(call.m_argv[2]) ||
        call.m_argv[3].tag() != ScriptAtom::kObject)
        return;
    ScriptConversions& conversions = player.scriptConversions();
    VelloString name;
    VelloString style;
    VelloString colour;
    conversions.toVelloString(call.m_argv[0], name);
    conversions.toVelloString(call.m_argv[1], style);
    conversions.toVelloString(call.m_argv[2], colour);
    auto* const movie = static_cast<ScriptPlayer*>(rootMovie(player));
    if (!movie)
        return;
    const int32_t colorType = colour.equalsCString("light") ? 1 : 0;
    saffron::setAdvancedAntiAliasingTableFromObjects(movie, name, styleIndex(style), colorType, call.m_argv[3]);
}

} // namespace

void textRendererNative(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    const uint32_t method = call->m_index;
    saffron::Vavuviz* const front = saffron::Vavuviz::forPlayer(&player);
    Gelmo::CriticalSectionGuard hold(front->globals()->lock);
    DisplayMovie* const root = rootMovie(player);
    const int version = player.version().currentSwfVersion();
    switch (method) {
    case kSetTableWithMark:
    case kSetTable:
        setTable(player, *call);
        return;
    case kGetAntiAliasType: {
        if (!root)
            return;
        const int32_t type = root->m_textAntiAliasType;
        call->m_result.setCString(player, type == kOverrideOn ? "on" : type == kOverrideNone ? "default" : "off", version);
        return;
    }
    case kSetAntiAliasType: {
        if (call->m_argc < 1)
            return;
        VelloString text;
        player.scriptConversions().toVelloString(call->m_argv[0], text);
        const int32_t type = text.equalsCString("on") ? kOverrideOn : text.equalsCString("default") ? kOverrideNone
                                                                                                    : kOverrideOff;
        if (DisplayMovie* const movie = callerMovie(*call) ? callerMovie(*call) : root)
            movie->m_textAntiAliasType = type;
        return;
    }
    case kGetMaxLevel:
        if (root)
            call->m_result.setNumber(player, double(saffron::Vavuviz::maxLevel(root)));
        return;
    case kSetMaxLevel: {
        if (call->m_argc < 1 || !root)
            return;
        const double value = player.scriptConversions().toNumber(call->m_argv[0]);
        // To an unsigned integer by truncation, as the engine's conversion wraps.
        const double truncated = std::isfinite(value) ? std::trunc(value) : 0;
        const uint32_t level = uint32_t(int64_t(std::fmod(truncated, 4294967296.0)));
        saffron::Vavuviz::setMaxLevel(level, root);
        return;
    }
    case kGetDisplayMode:
        call->m_result.setCString(player, "crt", version);
        return;
    case kSetDisplayMode:
        if (call->m_argc != 1 || !isString(call->m_argv[0]))
            return;
        // Only grey glyphs are made: whatever the mode asked for, it stays, and all text
        // is drawn again.
        front->m_displayMode = 0;
        player.markEveryListRootModified();
        return;
    default:
        return;
    }
}

} // namespace vello
