#include "player/script3/PlayerProfiler.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/ProfileRecorder.h"
#include "player/script3/Script3Host.h"

#include "vm/abc/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/Sampler.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"

#include "memory/RuntimeClocks.h"
#include "player/objects/ScriptAtom.h"

namespace ovrik {

namespace {

uint64_t now()
{
    return Gelmo::timerMilliseconds64();
}

} // namespace

PlayerProfiler::PlayerProfiler(PlayerAvmCore* core, vello::ProfileRecorder* recorder)
    : m_core(core)
    , m_recorder(recorder)
{
    m_profilingDataWanted = recorder->profilingDataWanted() ? 1 : 0;
    m_heapProfilingOvrikOn = recorder->heapProfilingOn() ? 1 : 0;
    m_profileSwitch = recorder->profileSwitch() ? 1 : 0;
}

bool PlayerProfiler::outsideToplevelBuild() const
{
    return !m_core->isBuildingToplevel();
}

bool PlayerProfiler::wantsTimedData() const
{
    if (!m_recorder->profilingDataWanted())
        return false;
    const Sampler* sampler = m_core->sampler();
    return !sampler || !sampler->isSampling();
}

void PlayerProfiler::sendString(String* text)
{
    const Utf8StringHolder utf8(text);
    m_recorder->recordString(utf8.c_str() ? utf8.c_str() : "");
}

void PlayerProfiler::sendLine(int32_t line)
{
    if (outsideToplevelBuild() && wantsTimedData())
        m_recorder->recordLine(now(), uint32_t(line));
}

void PlayerProfiler::setProfiling(bool on)
{
    // A switch to the state in force records nothing: the stream holds changes only.
    if (m_recorder->profileSwitch() != on)
        m_recorder->setProfileSwitch(on, now());
}

void PlayerProfiler::sendFunctionEnter(MethodInfo* method)
{
    sendMethodRecord(method, true);
}

void PlayerProfiler::sendFunctionExit()
{
    if (outsideToplevelBuild() && wantsTimedData())
        m_recorder->recordFunctionExit(now());
}

void PlayerProfiler::sendCatch(MethodInfo* method)
{
    sendMethodRecord(method, false);
}

void PlayerProfiler::sendMethodRecord(MethodInfo* method, bool entry)
{
    if (!wantsTimedData())
        return;
    // The class the method is declared in, printed as the machine prints its names; a
    // class side is named after its class.
    StringBuffer qualified;
    if (const Traits* declaring = method ? method->declaringTraits() : nullptr) {
        if (declaring->kind() == TraitsKind::Class && declaring->itraits())
            declaring = declaring->itraits();
        Multiname(declaring->ns(), declaring->name(), true).format(qualified);
    }
    String* display = method ? method->getName() : nullptr;
    if (!display && entry)
        display = m_core->constants().empty;
    if (!outsideToplevelBuild())
        return;
    vello::Script3Host* player = m_core->player();
    if (!player)
        return;
    vello::ScriptAtom className;
    player->scriptNames().makeName(className, qualified.c_str());
    // A catch without a display name passes none: the recorder takes the empty name.
    vello::ScriptAtom methodName;
    if (display) {
        const Utf8StringHolder utf8(display);
        player->scriptNames().makeName(methodName, utf8.c_str());
    }
    if (entry)
        m_recorder->recordFunctionEnter(now(), className, methodName);
    else
        m_recorder->recordCatch(now(), className, methodName);
}

void PlayerProfiler::sendScriptUrl(const char* url)
{
    if (outsideToplevelBuild())
        m_recorder->recordUrl(url);
}

void PlayerProfiler::sendTimedEvent77()
{
    if (wantsTimedData())
        m_recorder->recordEvent77(now());
}

void PlayerProfiler::sendTimedEvent78()
{
    if (wantsTimedData())
        m_recorder->recordEvent78(now());
}

void PlayerProfiler::sendTimedValue79(int32_t value)
{
    if (wantsTimedData())
        m_recorder->recordValue79(now(), uint32_t(value));
}

} // namespace ovrik
