#include "player/host/CorePlayer.h"
#include "player/host/SoundLoaders.h"
#include "player/host/ExternalInterfaceServices.h"
#include "player/host/Profiler.h"
#include "player/host/View.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "net/http/security/SecurityContext.h"
#include "player/display/SObject.h"
#include "player/display/VideoDecompressor.h"
#include "player/core/VelloString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/PlayerTraceOutput.h"
#include "player/host/SettingsManager.h"
#include "player/host/ResourceManager.h"
#include "player/script2/NumberToText.h"
#include "player/core/PlayerConversions.h"
#include "player/movie/ScriptThread.h"
#include "player/script2/ScriptServices.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <cmath>
#include <utility>
#include <limits>

namespace vello {

CorePlayer::CorePlayer(Gelmo::GC* gc, RecordOnly)
    : Script3Host(gc)
    , Gelmo::GCRoot(gc, nullptr, 0)
    , m_stack2(gc)
{
    m_traceOutput = std::make_unique<PlayerTraceOutput>(*this);
    m_intakeHost = &m_intake;
    m_heap = gc->heap();
    setNumberToText(numberToHeapText);
    joinPlayerList();
    // Any collected object answers its player through its collector: the owner word is
    // the player's lowest floor, which every floor converts from.
    gc->setOwner(static_cast<ObjectHost*>(this));
}

CorePlayer::CorePlayer(Gelmo::GC* gc)
    : CorePlayer(gc, RecordOnly{})
{
    makeScriptNames();
}

void CorePlayer::makeScriptNames()
{
    makeEmptyStringAndTables();
    m_scriptNames.allocateStringTables();
    m_scriptNames.makeVersionNames();
    m_scriptNames.makeNameConstants();
    m_scriptNames.fillPropertyNames();
}

void CorePlayer::makeEmptyStringAndTables()
{
    m_emptyString = StringRep16::create(m_gc, nullptr, 0, StringRep16::kCodePageUnicode);
    m_scriptNames.makeTables();
}

CorePlayer::~CorePlayer()
{
    // The loaders' root leaves the collector before anything else of the player goes.
    m_soundLoaders.reset();
    // Decoders the collector's teardown releases later find no player to call.
    VideoDecompressor::forgetPlayer(this);
    if (m_globals)
        m_globals->removePlayer(this);
    if (m_life.m_oomRegistered) {
        m_heap->removeOOMCallback(this);
        m_life.m_oomRegistered = false;
        lifecycleStep("out-of-memory callback removed");
    }
    // A player nobody shut down (or whose host's shutdown could not enter) is shut
    // down here.
    if (!m_life.m_released)
        CorePlayer::shutdown();
    // Timelines the collector still holds outlive the player: out of its list, their
    // teardown asks it for nothing.
    timelines().m_newThreads.clear();
    releaseRecord();
    leavePlayerList();
    m_globals.clear();
    rsc::ResourceManager::playerGone(this);
}

SoundLoaders& CorePlayer::soundLoaders()
{
    if (!m_soundLoaders)
        m_soundLoaders = std::make_unique<SoundLoaders>(m_gc, this);
    return *m_soundLoaders;
}

bool CorePlayer::parseIntRadix(const char* text, int32_t& out, int radix, bool strict)
{
    return vello::parseIntRadix(text, out, radix, strict);
}

char* CorePlayer::intToString(int32_t value, int radix)
{
    return vello::intToString(value, radix);
}

uint32_t CorePlayer::toUint32(double x)
{
    return vello::toUint32(x);
}

ovrik::TraceOutput* CorePlayer::playerTraceOutput()
{
    return m_traceOutput.get();
}

void CorePlayer::timelineDestroyed(ScriptThread* timeline)
{
    externalInterfaceRemoveTimelineCallbacks(*this, timeline);
}

ProfileRecorder* CorePlayer::profileRecorder()
{
    return m_services.m_profiler.get();
}

const AvmCoreInitialSettings* CorePlayer::vmSettings() const
{
    return m_globals ? &m_globals->vmSettings : nullptr;
}

CorePlayer* CorePlayer::forCollector(const Gelmo::GC* gc)
{
    return static_cast<CorePlayer*>(ObjectHost::forCollector(gc));
}

CorePlayer* CorePlayer::fromGCObject(const void* object)
{
    return object ? forCollector(Gelmo::GC::getGC(object)) : nullptr;
}

bool CorePlayer::canAccessObject(ScriptObject* object, int kind)
{
    if (kind == 2 || !object)
        return true;
    SecurityContext* const target = object->securityContext();
    // SWF 5 code reaching into a SWF 5 movie has no security rules.
    if (m_version.m_swfVersion <= 5 && target && target->swfVersion() <= 5)
        return true;
    if (kind == 0) {
        SObject* const displayObject = object->getDisplayObject();
        if (displayObject && displayObject->isMovieRoot())
            return true;
    }
    // Code of no movie (the player's own) reaches every object.
    if (!m_security.m_currentContext)
        return true;
    // An object without a context is refused, never trusted: every object a movie's code
    // makes carries that movie's context, so one without was made by no movie whose
    // sandbox could vouch for it. The test reports its own refusals.
    return target && contextCanAccess(m_security.m_currentContext, target);
}

void CorePlayer::sendSecurityViolation(int32_t code, const char* url, const char* otherUrl)
{
    debuggerNotices().debuggerNotice(code, url, otherUrl);
}

LocalSecurityEnforcement& CorePlayer::localSecurityEnforcement()
{
    return m_globals ? m_globals->localSecurity : SecurityHost::localSecurityEnforcement();
}

bool CorePlayer::isTrustedLocalPath(const char* url)
{
    constexpr int kTrusted = 3;
    return m_globals && m_globals->isTrustedPath(CoreGlobals::fileManager(), url) == kTrusted;
}

const char* CorePlayer::settingsBaseUrl()
{
    return m_globals ? m_globals->settingsUrl : nullptr;
}

void CorePlayer::storeSetting(const char* name, const char* value)
{
    if (!m_settings)
        return;
    ScriptAtom text;
    text.setCString(*this, value, version().currentSwfVersion());
    m_settings->setValue(name, text);
}

} // namespace vello
