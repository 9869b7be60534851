#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerProfiler.h"

#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/AvmCoreInitialSettings.h"
#include "player/script3/Script3Host.h"

#include "vm/abc/PoolObject.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Sampler.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/library/builtin_module.h"

#include "memory/CriticalSection.h"
#include "memory/GC.h"
#include "memory/Locale.h"
#include "memory/RuntimeClocks.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"
#include "platform/Assert.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>

namespace ovrik {

void PlayerConsoleOutputStream::write(const char* text)
{
    writeLine(text, std::strlen(text));
}

void PlayerConsoleOutputStream::write(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    writeLine(bytes, count);
}

void PlayerConsoleOutputStream::writeLine(const char* bytes, size_t count)
{
    // Both writes stop at a NUL: a NUL-terminated text ends there, and a counted write
    // drops what follows one.
    for (size_t i = 0; i < count && bytes[i] != '\0'; ++i) {
        if (bytes[i] != '\n') {
            m_line.push_back(bytes[i]);
            continue;
        }
        if (TraceOutput* output = m_core->traceOutput())
            output->traceLine(m_line.c_str());
        m_line.clear();
    }
}

// --- The script watchdog ---

// What the watchdog thread shares with its core: the timer fields, their lock, the wake
// event and the way to the core. The core and the thread body each hold it; the last
// frees it, so a body that outlives the core's stop touches no freed memory. The body
// reaches the core only under the lock, and the core's destruction closes that way
// first.
class ScriptWatchdog {
public:
    explicit ScriptWatchdog(PlayerAvmCore* core)
        : m_core(core)
    {
    }

    // The millisecond clock runs modulo 2^31: a reading is past `deadline` when the
    // difference, taken in that range, is positive.
    static bool isPast(uint32_t deadline, uint32_t now)
    {
        const uint32_t difference = (now - deadline) & kClockMask;
        return difference != 0 && difference < kClockHalf;
    }
    static uint32_t later(uint32_t time, uint32_t milliseconds) { return (time + milliseconds) & kClockMask; }

    // One look at the deadline; the lock is held by the caller.
    void poll()
    {
        if (m_core && armed && !paused && isPast(deadline, Gelmo::timerMilliseconds()))
            m_core->requestInterrupt(InterruptReason::ScriptTimeout);
    }

    static void body(void* argument)
    {
        std::unique_ptr<std::shared_ptr<ScriptWatchdog>> held(static_cast<std::shared_ptr<ScriptWatchdog>*>(argument));
        ScriptWatchdog& watchdog = **held;
        while (!watchdog.quit.load(std::memory_order_acquire)) {
            {
                Gelmo::CriticalSectionGuard guard(watchdog.lock);
                watchdog.poll();
            }
            if (watchdog.wake.wait(PlayerAvmCore::kWatchdogPeriodMilliseconds))
                return;
        }
    }

    // The core's destruction: the body reaches the core no more.
    void close()
    {
        quit.store(true, std::memory_order_release);
        Gelmo::CriticalSectionGuard guard(lock);
        m_core = nullptr;
    }

    static constexpr uint32_t kClockMask = 0x7fffffff;
    static constexpr uint32_t kClockHalf = 0x40000000;

    Gelmo::CriticalSection lock;
    Gelmo::TThreadWait wake;
    std::atomic<bool> quit{false};
    uint32_t deadline = 0;
    uint32_t pauseStart = 0;
    // Written under the lock, and only by the core's thread, which may read it without
    // the lock: every listener call disarms, and mostly nothing is armed.
    std::atomic<bool> armed{false};
    bool paused = false;
    bool timedOutOnce = false;

private:
    PlayerAvmCore* m_core;
};

// --- Construction and destruction ---

// How many one-millisecond looks the core takes for its woken watchdog to end.
constexpr int kWatchdogQuickStopSteps = 20;

PlayerAvmCore::PlayerAvmCore(Gelmo::GC* gc, vello::Script3Host* player, bool debugEnabled,
                             const PoolBindingInfo* playerGlobal)
    : ExecCore(gc)
    , m_player(player)
    , m_debugEnabled(debugEnabled)
    , m_watchdog(std::make_shared<ScriptWatchdog>(this))
    , m_scriptTimerArmed(&m_watchdog->armed)
    , m_watchdogThread(std::make_unique<Gelmo::TSafeThread>(kWatchdogThreadType))
{
    // The stage, the ids, the names and the application object live as long as the core.
    GCRoot::set(this, sizeof(PlayerAvmCore));
    const vello::AvmCoreInitialSettings* const vmSettings = player ? player->vmSettings() : nullptr;
    if (vmSettings) {
        const vello::AvmCoreInitialSettings& settings = *vmSettings;
        setCacheSizes({settings.cacheSizes.bindings, settings.cacheSizes.metadata, settings.cacheSizes.methods});
        config().runMode = settings.runmode;
        config().verbose = settings.verbose_vb;
    }
    gc->setTuning(kCollectorTuning);
    console().setOutputStream(&m_consoleStream);
    setApiInfo(kFirstPlayerApiVersion, kPlayerApiVersionCount, playerVersionedUris(), playerApiCompatibility());
    if (playerGlobal) {
        const int32_t traceLevel = vmSettings ? vmSettings->tracelevel : 0;
        initBuiltinPool(builtin::bindingInfo(), traceLevel);
        // Invocation makes rest and `arguments` arrays and method closures through these.
        execMgr()->setClasses(&builtinExecClasses());
        initPlayerGlobalPool(*playerGlobal);
    }
    // The watchdog acts only on an armed deadline, and only the first time-out arms
    // one: its thread starts then (`startWatchdog`), so that a core whose scripts never
    // time out pays no thread.
}

PlayerAvmCore::~PlayerAvmCore()
{
    releaseAvm1Movies();
    stopWatchdog();
    m_securityCallout = nullptr;
    m_destroyed = true;
    console().setOutputStream(nullptr);
}

String* PlayerAvmCore::internPlayerString(size_t index)
{
    TARMO_ASSERT(index < kPlayerStringCount);
    m_playerStrings[index] = internConstantString(playerStringText(index));
    return m_playerStrings[index];
}

PoolObject* PlayerAvmCore::initPlayerGlobalPool(const PoolBindingInfo& binding)
{
    m_playerGlobalPool = parsePlayerGlobalAbc(binding);
    return m_playerGlobalPool;
}

AbcEnv* PlayerAvmCore::preparePlayerGlobal(PlayerToplevel* toplevel, DomainEnv* libraryEnv)
{
    TARMO_ASSERT(m_playerGlobalPool);
    DomainEnv* env = DomainEnv::create(this, m_playerGlobalPool->domain(), libraryEnv);
    ScriptEnv* entry = preparePool(m_playerGlobalPool, new (gc()) PlayerCodeContext(env, toplevel, nullptr), toplevel);
    AbcEnv* abcEnv = entry->scope()->abcEnv();
    toplevel->setPlayerGlobalEnv(abcEnv);
    return abcEnv;
}

ExecToplevel* PlayerAvmCore::newToplevel()
{
    return PlayerToplevel::create(this);
}

// --- Tools, limits and versions ---

Debugger* PlayerAvmCore::createDebugger(int32_t traceLevel)
{
    if (!m_debugEnabled)
        return nullptr;
    return new (gc(), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Finalize)
        PlayerAvmDebugger(this, traceLevel);
}

Profiler* PlayerAvmCore::createProfiler()
{
    vello::ProfileRecorder* recorder = m_player ? m_player->profileRecorder() : nullptr;
    if (!m_debugEnabled || !recorder)
        return nullptr;
    return new (gc(), Gelmo::GCAllocFlags::Finalize) PlayerProfiler(this, recorder);
}

std::unique_ptr<Sampler> PlayerAvmCore::createSampler()
{
    const size_t bytes = m_player ? m_player->samplerBufferBytes() : 0;
    return bytes ? std::make_unique<Sampler>(this, bytes) : nullptr;
}

void PlayerAvmCore::initStackLimit()
{
    const uintptr_t lowest = m_player ? m_player->stackLimit() : 0;
    setMinStack(lowest ? lowest + kStackReserve : 0);
    if (!stackLimitRaised())
        setStackLimit(minStack());
}

CompatibilityFlags* PlayerAvmCore::newCompatibilityFlags(int32_t level)
{
    return CompatibilityFlags::create(gc(), level);
}

void PlayerAvmCore::setCompatibilityFlags(CompatibilityFlags* flags, int32_t level)
{
    flags->applyLevel(level);
}

uint32_t PlayerAvmCore::defaultApiVersion()
{
    int32_t version = m_player ? m_player->version().apiVersion() : vello::PlayerVersion::kApiVersion;
    if (version < kFirstPlayerApiVersion || version >= kFirstPlayerApiVersion + kPlayerApiVersionCount) {
        const int swfVersion = m_player ? m_player->version().rootSwfVersion() : 10;
        version = swfVersion <= 9 ? 660 : swfVersion == 10 ? 667 : 670;
    }
    return 1u << uint32_t(version - kFirstPlayerApiVersion);
}

String* PlayerAvmCore::getErrorMessage(int32_t errorId)
{
    const char* text = debugger() ? playerErrorText(errorId, languageIndex()) : nullptr;
    if (!text)
        return ExecCore::getErrorMessage(errorId);
    const std::string message = errorMessageTemplate(errorId, text);
    String* result = newStringUTF8(message.data(), int32_t(message.size()));
    return result ? result : ExecCore::getErrorMessage(errorId);
}

int32_t PlayerAvmCore::languageIndex()
{
    if (cachedLanguageIndex() >= 0)
        return cachedLanguageIndex();
    setCachedLanguageIndex(0);
    // The system's language: the first of its preferred ones, without its region.
    const std::string& languages = Gelmo::preferredLanguages();
    const std::string code = languages.substr(0, languages.find_first_of(";-_"));
    for (size_t i = 0; i < std::size(kPlayerMessageLanguages); ++i) {
        if (code == kPlayerMessageLanguages[i])
            setCachedLanguageIndex(int32_t(i));
    }
    return cachedLanguageIndex();
}

// --- Time-outs and overflows ---

void PlayerAvmCore::startWatchdog()
{
    if (m_destroyed || m_watchdogThread->isRunning())
        return;
    // The thread's body takes the holder over once the thread starts.
    auto held = std::make_unique<std::shared_ptr<ScriptWatchdog>>(m_watchdog);
    if (m_watchdogThread->start(&ScriptWatchdog::body, held.get()))
        (void)held.release();
}

void PlayerAvmCore::stopWatchdog()
{
    m_watchdog->close();
    if (m_watchdogThread->isRunning()) {
        m_watchdog->wake.signal();
        // The woken body ends at once: look for that in short steps before the thread's
        // own stop, which polls far more coarsely.
        for (int i = 0; i < kWatchdogQuickStopSteps && m_watchdogThread->isRunning(); ++i)
            Gelmo::threadSleep(1);
        m_watchdogThread->stop(kWatchdogStopMilliseconds);
    }
}

bool PlayerAvmCore::watchdogRunning() const
{
    return m_watchdogThread->isRunning();
}

void PlayerAvmCore::watchdogPoll()
{
    Gelmo::CriticalSectionGuard guard(m_watchdog->lock);
    m_watchdog->poll();
}

PlayerAvmCore::ScriptTimerState PlayerAvmCore::scriptTimerState() const
{
    Gelmo::CriticalSectionGuard guard(m_watchdog->lock);
    const ScriptWatchdog& w = *m_watchdog;
    return {w.deadline, w.pauseStart, w.armed, w.paused, w.timedOutOnce};
}

void PlayerAvmCore::pauseScriptTimer()
{
    Gelmo::CriticalSectionGuard guard(m_watchdog->lock);
    if (m_watchdog->paused)
        return;
    m_watchdog->pauseStart = Gelmo::timerMilliseconds();
    m_watchdog->paused = true;
}

void PlayerAvmCore::resumeScriptTimer()
{
    Gelmo::CriticalSectionGuard guard(m_watchdog->lock);
    ScriptWatchdog& w = *m_watchdog;
    if (!w.paused)
        return;
    const uint32_t now = Gelmo::timerMilliseconds();
    if (w.armed && ScriptWatchdog::isPast(w.pauseStart, now))
        w.deadline = ScriptWatchdog::later(w.deadline, (now - w.pauseStart) & ScriptWatchdog::kClockMask);
    w.paused = false;
}

void PlayerAvmCore::disarmArmedScriptTimer()
{
    Gelmo::CriticalSectionGuard guard(m_watchdog->lock);
    m_watchdog->armed = false;
}

void PlayerAvmCore::handleInterrupt(Toplevel* toplevel, InterruptReason reason)
{
    bool timedOutBefore = false;
    {
        Gelmo::CriticalSectionGuard guard(m_watchdog->lock);
        m_watchdog->armed = false;
        timedOutBefore = m_watchdog->timedOutOnce;
    }
    if (reason == InterruptReason::Terminate) {
        m_scriptTerminated = true;
        throwTermination(toplevel);
    }
    if (timedOutBefore)
        throwTermination(toplevel);
    {
        // The first time-out: the script may catch it, and gets one more time limit.
        Gelmo::CriticalSectionGuard guard(m_watchdog->lock);
        ScriptWatchdog& w = *m_watchdog;
        w.timedOutOnce = true;
        const int32_t limit = m_player ? m_player->scriptRun().scriptTimeLimit() : vello::ScriptRunState::kScriptTimeLimitMs;
        w.deadline = ScriptWatchdog::later(Gelmo::timerMilliseconds(), uint32_t(limit));
        w.armed = true;
        w.paused = false;
    }
    startWatchdog();
    ClassClosure* cls = playerErrorClass(toplevel, playerglobal::cid::ScriptTimeoutError);
    if (!cls)
        throwAtom(nullObjectAtom);
    ErrorClass::throwError(cls, errors::kScriptTimeout);
}

ClassClosure* PlayerAvmCore::playerErrorClass(Toplevel* toplevel, uint32_t cid)
{
    auto* player = dynamic_cast<PlayerToplevel*>(toplevel);
    return player ? player->getPlayerClass(cid) : nullptr;
}

Atom PlayerAvmCore::newPlayerError(Toplevel* toplevel, uint32_t cid, int32_t id)
{
    ClassClosure* cls = playerErrorClass(toplevel, cid);
    if (!cls)
        return nullObjectAtom;
    Atom argv[2] = {nullObjectAtom, stringAtom(getErrorMessage(id))};
    return cls->construct(1, argv);
}

void PlayerAvmCore::throwTermination(Toplevel* toplevel)
{
    ExceptionRecord* record = ExceptionRecord::create(this, newPlayerError(toplevel, playerglobal::cid::ScriptTimeoutError,
                                                                           errors::kScriptTerminated));
    record->setCatchability(ExceptionCatchability::Uncatchable);
    throwException(record);
}

void PlayerAvmCore::handleStackOverflow(Toplevel* toplevel)
{
    if (m_stackOverflowDepth > 0)
        return;
    ++m_stackOverflowDepth;
    Atom error = nullObjectAtom;
    try {
        error = newPlayerError(toplevel, playerglobal::cid::StackOverflowError, errors::kStackOverflow);
    } catch (...) {
        --m_stackOverflowDepth;
        throw;
    }
    --m_stackOverflowDepth;
    throwException(ExceptionRecord::create(this, error));
}

// --- Output ---

void PlayerAvmCore::traceLine(String* text)
{
    PrintWriter& out = console();
    out.writeString(text);
    out.writeCString("\n");
    if (!debugger())
        return;
    StringBuffer line;
    line.writeString(text);
    line.writeCString("\n");
    writeHostText(line.c_str());
}

void PlayerAvmCore::writeHostText(const char* text)
{
    if (m_player)
        m_player->writeHostText(text);
}

String* PlayerAvmCore::calloutApplicationId()
{
    return m_securityCallout ? m_securityCallout->applicationId() : nullptr;
}

String* PlayerAvmCore::calloutPublisherId(int32_t kind)
{
    return m_securityCallout ? m_securityCallout->publisherId(kind) : nullptr;
}

String* PlayerAvmCore::calloutApplicationDirectory()
{
    return m_securityCallout ? m_securityCallout->applicationDirectory() : nullptr;
}

namespace {

// Every core of a player is a player's core: the player is the one it was made for.
vello::Script3Host* playerOfType(const Traits* type)
{
    return static_cast<PlayerAvmCore*>(type->core())->player();
}

} // namespace

vello::Script3Host* getCorePlayerOfObject(const ScriptObject* object)
{
    return object ? playerOfType(object->vtable()->traits()) : nullptr;
}

vello::Script3Host* getCorePlayerOfClass(const ClassClosure* cls)
{
    return cls ? playerOfType(cls->vtable()->traits()) : nullptr;
}

PlayerCodeContext::PlayerCodeContext(DomainEnv* domainEnv, Toplevel* toplevel,
                                     vello::SecurityContext* securityContext)
    : CodeContext(domainEnv, nullptr)
    , m_toplevel(toplevel)
    , m_securityContext(securityContext)
    , m_player(securityContext ? securityContext->getScriptPlayer() : nullptr)
{
}

} // namespace ovrik
