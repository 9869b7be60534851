// The player's virtual machine core, and what native code reaches the player through.
//
// `PlayerAvmCore` is the concrete core of a player: it reads blocks and runs their code
// as `ExecCore` does, and adds what the player needs of the machine and the machine of
// the player: the player's interned constant names, the API versions of the
// player-global library, the player's error texts, the debugger factory, the script
// watchdog (a thread that asks running code to stop once a script ran past its time
// limit) and stack-overflow handling, the console (through `PlayerConsoleOutputStream`,
// which turns everything the machine prints into trace lines), and the player-side
// fields the API natives and the runtime ask for. `PlayerCalls.cpp` holds how the player
// calls into scripts: the exception frame of a player call, uncaught-error reports,
// numbered player errors and the player's own constructions.
#pragma once

#include "player/script3/Avm1MovieList.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/StandInCallLog.h"

#include "vm/abc/AotModule.h"
#include "vm/core/CodeContext.h"
#include "vm/core/PrintWriter.h"
#include "vm/exec/ExecCore.h"

#include "vm/core/Debugger.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/TryFrame.h"

#include "memory/List.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Gelmo {
class TSafeThread;
} // namespace Gelmo

namespace vello {
class ClassBindingTables;
class DisplayList;
class SObject;
class Script3Host;
class ScriptPlayer;
class SecurityContext;
class StringRep16;
class UrlResolution;
struct SCharacter;
} // namespace vello

namespace ovrik {

class AbcEnv;
class ClassClosure;
class CodeContext;
class DomainEnv;
class ExecToplevel;
class MethodEnv;
class PlayerCodeContext;
class PlayerToplevel;
class PoolObject;
class ScriptWatchdog;
class Traits;
struct PoolBindingInfo;
class PlayerAvmCore;
class ScriptObject;
class String;
class Toplevel;

// Where the console's completed lines go: the player's trace output.
class TraceOutput {
public:
    virtual ~TraceOutput() = default;
    // One line, without its newline, NUL-terminated (empty for an empty line).
    virtual void traceLine(const char* line) = 0;
};

// The core's console stream: the bytes the virtual machine writes are gathered into a
// line, and each newline hands the line to the core's trace output. A NUL byte ends a
// write; what follows it is dropped.
class PlayerConsoleOutputStream : public OutputStream {
public:
    explicit PlayerConsoleOutputStream(PlayerAvmCore* core)
        : m_core(core)
    {
    }

    void write(const char* text) override;
    void write(const char* bytes, size_t count) override;

    // The text waiting for its newline.
    const std::string& pendingLine() const { return m_line; }

private:
    // The console line routine: the bytes in order, up to `count` or a NUL.
    void writeLine(const char* bytes, size_t count);

    PlayerAvmCore* m_core;
    std::string m_line;
};

// The player's debugger: its presence makes messages carry their texts and errors
// capture stack traces; every hook does nothing.
class PlayerAvmDebugger : public Debugger {
public:
    PlayerAvmDebugger(AvmCore* core, int32_t traceLevel)
        : Debugger(core)
        , m_traceLevel(traceLevel)
    {
    }
    int32_t reportException(ExceptionRecord*, bool) override { return 0; }
    int32_t traceLevel() const { return m_traceLevel; }
    // A script's break into the debugger (`enterDebugger`): no debugger connection
    // exists, so there is nothing to stop for.
    void enterDebugger() {}

private:
    int32_t m_traceLevel;
};

class PlayerAvmCore : public ExecCore {
public:
    // What the runtime answers about the running application, asked by the natives of
    // the file and application classes.
    class SecurityCallout {
    public:
        virtual ~SecurityCallout() = default;
        virtual String* applicationId() = 0;
        virtual String* publisherId(int32_t kind) = 0;
        // The native path of the application's directory.
        virtual String* applicationDirectory() = 0;
        // Whether code of `callingDomain` (a SecurityDomain object, or null) may use
        // permission `kind`: null when it may, else the error to throw at it.
        virtual ExceptionRecord* checkPermission(int32_t kind, Atom callingDomain)
        {
            (void)kind;
            (void)callingDomain;
            return nullptr;
        }
        // The same for the permission named `permission` (a SecurityPrivilege value).
        virtual ExceptionRecord* checkNamedPermission(String* permission, Atom callingDomain)
        {
            (void)permission;
            (void)callingDomain;
            return nullptr;
        }
        // The replacement of `url` (with the caller's second text), or null for none.
        virtual String* mapUrl(String* url, String* text)
        {
            (void)url;
            (void)text;
            return nullptr;
        }
        // The second mapping: the URL to use for `url`, or null for none.
        virtual String* mapUrl2(String* url)
        {
            (void)url;
            return nullptr;
        }
        // The native path of the application storage directory, or null when there is
        // none; and the key that names the application's storage ("#appid/" and its id).
        virtual String* applicationStorageDirectory() { return nullptr; }
        virtual String* applicationKey() { return nullptr; }
    };

    // The thread type of the script watchdog.
    static constexpr int kWatchdogThreadType = 118;
    // How long destruction waits for the watchdog thread.
    static constexpr uint32_t kWatchdogStopMilliseconds = 2000;
    // How often the watchdog looks at the deadline.
    static constexpr int32_t kWatchdogPeriodMilliseconds = 1000;
    // The stack kept free below the minimum for the overflow's own handling.
    static constexpr uintptr_t kStackReserve = 32768;
    // The collector's tuning word the player runs with.
    static constexpr uint32_t kCollectorTuning = 768;

    // A core of `player`. With a debugger (the product always has one) messages carry
    // their texts. When `playerGlobal` is given the core reads both libraries at once:
    // the built-in block and then the player-global block with that binding record (the
    // shell hands it, as the library above the player owns it); without it the caller
    // reads them itself.
    PlayerAvmCore(Gelmo::GC* gc, vello::Script3Host* player, bool debugEnabled = true,
                  const PoolBindingInfo* playerGlobal = nullptr);
    ~PlayerAvmCore() override;

    vello::Script3Host* player() const { return m_player; }
    bool debugEnabled() const { return m_debugEnabled; }

    // --- The core's virtual operations ---

    Debugger* createDebugger(int32_t traceLevel) override;
    // A PlayerProfiler over the player's recorder, with the debug flag and a recorder.
    Profiler* createProfiler() override;
    std::unique_ptr<Sampler> createSampler() override;
    // The stack limit: the player's lowest usable address plus kStackReserve, unless an
    // interrupt request raised it.
    void initStackLimit() override;
    CompatibilityFlags* newCompatibilityFlags(int32_t level) override;
    // The API mask of the player's code: the player's version when it is one of the
    // library's, else one chosen by the root movie's SWF version.
    uint32_t defaultApiVersion() override;
    // Script time-outs: the first raises a catchable ScriptTimeoutError 1502 and arms
    // the deadline for one more time limit; a later one, or a termination request,
    // raises 1503, which scripts cannot catch.
    void handleInterrupt(Toplevel* toplevel, InterruptReason reason) override;
    // Raises StackOverflowError 1023; an overflow while building it is ignored.
    void handleStackOverflow(Toplevel* toplevel) override;
    // With a debugger, the player's text for its own errors; the machine's otherwise.
    String* getErrorMessage(int32_t errorId) override;
    int32_t languageIndex() override;

    // Applies the switches of `level` to an existing record.
    static void setCompatibilityFlags(CompatibilityFlags* flags, int32_t level);

    // --- Libraries and toplevels ---

    // Reads the player-global block with `binding` into a domain on the built-in one and
    // keeps it as the player-global pool.
    PoolObject* initPlayerGlobalPool(const PoolBindingInfo& binding);
    PoolObject* playerGlobalPool() const { return m_playerGlobalPool; }
    // Makes the player-global pool runnable for `toplevel`: a domain environment on
    // `libraryEnv`, the pool's environments in it, and the toplevel's way to the
    // player's classes. Answers the pool's ABC environment.
    AbcEnv* preparePlayerGlobal(PlayerToplevel* toplevel, DomainEnv* libraryEnv);

    // --- Constant names ---

    // The player's name `index`, interned when first asked for: most are event names
    // that a movie may never dispatch.
    String* playerString(size_t index)
    {
        String* name = m_playerStrings[index];
        return name ? name : internPlayerString(index);
    }

    // --- The script timer ---

    // Modal suspensions do not count against the deadline.
    void pauseScriptTimer();
    void resumeScriptTimer();
    // Listener calls start with no deadline in force. Mostly none is armed, which the
    // core's own thread reads without the lock.
    void disarmScriptTimer()
    {
        if (m_scriptTimerArmed->load(std::memory_order_relaxed))
            disarmArmedScriptTimer();
    }
    // One look at the deadline, as the watchdog thread takes every second: an armed,
    // unpaused deadline that has passed requests an interrupt.
    void watchdogPoll();
    // The watchdog thread runs from the first time-out (which arms the first deadline)
    // until the core goes.
    bool watchdogRunning() const;
    // The timer's state, for the player and its tests.
    struct ScriptTimerState {
        uint32_t deadline = 0;
        uint32_t pauseStart = 0;
        bool armed = false;
        bool paused = false;
        bool timedOutOnce = false;
    };
    ScriptTimerState scriptTimerState() const;

    bool scriptTerminated() const { return m_scriptTerminated; }
    bool verifyErrorReported() const { return m_verifyErrorReported; }
    void setVerifyErrorReported() { m_verifyErrorReported = true; }

    // --- Output ---

    // Writes the text and a newline to the console; with a debugger the host gets the
    // line too.
    void traceLine(String* text);

    // --- Calling into scripts (PlayerCalls.cpp) ---

    // Runs `call` as a player call in the name of `codeContext`: inside a try frame, with
    // the method frame of the code context and the core's default XML namespace, both
    // undone on every way out. Answers null, or the record of the exception the call
    // threw, for the caller to report.
    template <class Call>
    ExceptionRecord* callInFrame(CodeContext* codeContext, Call&& call)
    {
        TryFrame frame(this);
        frame.setCatchKind(CatchKind::ReportsUncaught);
        try {
            CodeContextFrame context(this, codeContext);
            std::forward<Call>(call)();
        } catch (const ScriptException&) {
            return frame.restoreForCatch();
        }
        frame.leave();
        return nullptr;
    }

    // Reports an exception no script caught: to the uncaught-error listeners when any
    // listen, else (and when none handled it) as console lines, and with a debugger to
    // the host. An exception met while reporting is dropped.
    void reportUncaughtException(ExceptionRecord* exception, vello::SecurityContext* securityContext,
                                 Toplevel* toplevel, vello::ScriptPlayer* movie);
    // The same, the movie taken from the security context.
    void handleUncaughtException(ExceptionRecord* exception, vello::SecurityContext* securityContext,
                                 Toplevel* toplevel);
    // The same for an exception out of a listener call of `dispatcher` (may be null): it
    // is reported for the movie whose code made the dispatcher (the events API's).
    void handleUncaughtExceptionFromDispatcher(ExceptionRecord* exception, ScriptObject* dispatcher);

    // A plain event, and a full-screen event carrying its flag, sent through the
    // receiver's event flow when anybody listens (the events API's native builders).
    // Whether a listener prevented the event's default.
    bool dispatchSimpleEvent(ScriptObject* receiver, String* type, bool bubbles, bool cancelable);
    void dispatchFullScreenEvent(ScriptObject* receiver, String* type, bool fullScreen);
    // The plain event on `receiver`, then on the display object of every node of `node`'s
    // subtree, parents first; a node without one is passed over with its subtree.
    void dispatchSimpleEventToSubtree(ScriptObject* receiver, String* type, bool bubbles, bool cancelable,
                                      vello::SObject* node);

    // The message of player error `id` with up to six arguments (null when absent).
    String* formatErrorMessage(int32_t id, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr,
                               String* a4 = nullptr, String* a5 = nullptr, String* a6 = nullptr);
    // An error template with "%1" to "%6" replaced by the arguments given: "%" and the
    // character after it are replaced by that argument, or by nothing (an absent
    // argument, another character); a final "%" stays; a code point 0 is dropped.
    static constexpr size_t kErrorArgumentCount = 6;
    String* fillErrorTemplate(String* text, String* const (&args)[kErrorArgumentCount]);
    // Constructs `errorClass` with the formatted message and the id, and throws it.
    [[noreturn]] void throwPlayerError(ClassClosure* errorClass, int32_t id, String* a1 = nullptr,
                                       String* a2 = nullptr, String* a3 = nullptr, String* a4 = nullptr,
                                       String* a5 = nullptr, String* a6 = nullptr);
    // Called by constructors of classes only the player may make: outside
    // `constructNative` raises ArgumentError CantInstantiate naming the class.
    void checkNativeConstruction(Toplevel* toplevel, Traits* classTraits);
    // Constructs `cls` as the player, with values converted by `signature` (see
    // PlayerToplevel::constructObject). An exception goes on to the caller.
    ScriptObject* constructNative(PlayerToplevel* toplevel, ClassClosure* cls, const char* signature, ...);
    bool constructingNatively() const { return m_constructingNatively; }

    // --- Uncaught errors offered to the uncaught-error listeners (the events API) ---

    // Wraps `error` (any value) in an uncaught-error event and sends it through the
    // uncaught-error dispatchers of `movie` and of the movies that loaded it; true when
    // the error should still be printed (no listener prevented it). Nothing is built
    // while no uncaught-error listener exists.
    bool reportUncaughtError(Toplevel* toplevel, vello::SecurityContext* securityContext, Atom error,
                             vello::ScriptPlayer* movie);

    // --- Fields of the runtime and the natives ---

    // Null until the first toplevel of the core is made.
    ScriptObject* getStage() const { return m_stage; }
    String* applicationId() const { return m_applicationId; }
    String* publisherId() const { return m_publisherId; }
    // The native application object, or null before the runtime asked for it.
    ScriptObject* getApplicationRuntime() const { return m_nativeApplication; }
    // The first native window bound to the main display list; kept for the core's life.
    ScriptObject* mainWindow() const { return m_mainWindow; }
    void setMainWindow(ScriptObject* window);
    // The time of the last mouse, touch, gesture or key input, in whole seconds since
    // 1970; 0 before any. The input events write it; the application object's
    // `_timeSinceLastMouseOrKeyboardEvent` counts from it.
    int32_t lastUserInputTime() const { return m_lastUserInputTime; }
    void setLastUserInputTime(int32_t seconds) { m_lastUserInputTime = seconds; }

    // A plain store: the callout is the runtime's, installed once at its start.
    void setSecurityCallout(SecurityCallout* callout) { m_securityCallout = callout; }
    SecurityCallout* securityCallout() const { return m_securityCallout; }
    // The callout's answers, unchanged; null when no callout is installed.
    String* calloutApplicationId();
    String* calloutPublisherId(int32_t kind);
    String* calloutApplicationDirectory();

    // Registrations of "uncaughtError" listeners on the dispatchers of this core.
    void addUncaughtErrorListener() { ++m_uncaughtErrorListeners; }
    void removeUncaughtErrorListener() { --m_uncaughtErrorListeners; }
    bool hasUncaughtErrorListeners() const { return m_uncaughtErrorListeners > 0; }

    PlayerConsoleOutputStream& consoleStream() { return m_consoleStream; }
    // Where completed console lines go; without one they are dropped.
    TraceOutput* traceOutput() const { return m_traceOutput; }
    void setTraceOutput(TraceOutput* output) { m_traceOutput = output; }

    // --- Script environments of movies, queued construction and broadcasts ---
    // (ScriptEnvironments.cpp, QueuedConstruction.cpp, PlayerBroadcasts.cpp)

    // The player-global block's binding record the player makes its cores with; the
    // library above the player (the shell, a test) installs it once. Without it a movie
    // gets no virtual machine.
    static void setPlayerGlobalBinding(const PoolBindingInfo* binding);
    static const PoolBindingInfo* playerGlobalBinding();

    // The toplevel of the movie's security domain (every movie of a player shares the
    // root movie's): made with its domain environment, and the stage, when missing.
    // Runs in an exception frame of its own: a failure is reported and answers null; a
    // failed stage leaves `getStage()` null.
    PlayerToplevel* getOrCreateToplevel(vello::ScriptPlayer* movie);
    // A domain environment of its own for a movie of another security domain than its
    // loader's: a new domain under the toplevel's base domain, its environment under the
    // base environment, run by the movies' toplevel. Null before the toplevel exists.
    DomainEnv* newMovieDomainEnv();
    // Loads one block of the movie (a 24-byte reference to a compiled module) into the
    // movie's domain environment; with `runNow` its entry script is queued for
    // runDeferredScripts. Errors are reported and drop the block.
    void handleAbcBlock(const uint8_t* start, int32_t length, vello::ScriptPlayer* movie, bool runNow);
    // The digest of the first reference a movie made to a compiled module this program
    // does not carry (its block is then refused as corrupt data, VerifyError 1107); none
    // before one.
    const std::optional<std::array<uint8_t, kAotDigestSize>>& unknownModule() const { return m_unknownModule; }
    // Whether a movie brought a block of real bytecode (version 46.16) rather than a
    // reference to a compiled module: this program runs no bytecode, so the block is
    // refused as corrupt data (VerifyError 1107) and its code never runs.
    bool bytecodeBlockSeen() const { return m_bytecodeBlockSeen; }
    // Runs the queued entry scripts in order; entries queued meanwhile wait for the next call.
    void runDeferredScripts();
    // Binds a SymbolClass entry: `character` (null: the movie's root) to the class named
    // `className` (UTF-8) in the movie's domain. Errors are reported.
    void bindSymbolClass(vello::ScriptPlayer* movie, vello::SCharacter* character, const char* className);
    // The class bound to the node's character (or the movie's root), else null.
    ClassClosure* boundClassOf(const vello::SObject* node) const;
    // The class named `qualifiedName` ("a.b.C" or "a.b::C", read as the definition
    // lookups read names) that `domainEnv` (null: the movies' own) defines or sees:
    // its defining script run once, the class read from its slot. Null when no script
    // defines the name, when it is ambiguous, or when the definition is no class.
    ClassClosure* findClassByName(const char* qualifiedName, DomainEnv* domainEnv = nullptr);
    ScriptObject* makeLoginCredentials(PlayerToplevel* toplevel, CodeContext* codeContext);
    // The credentials object, null until made.
    ScriptObject* loginCredentials() const { return m_loginCredentials; }
    ScriptObject* makeNativeApplication(PlayerToplevel* toplevel, const char* versionText, int32_t versionNumber,
                                        uint8_t flag);
    // A second application object, made as the first is in the code context of
    // `toplevel`'s base domain and kept by the core; nothing on this platform reads it.
    ScriptObject* makeSecondApplication(PlayerToplevel* toplevel);
    ScriptObject* secondApplication() const { return m_secondApplication; }
    ScriptObject* makeStageForWindow(PlayerToplevel* toplevel, CodeContext* codeContext, vello::DisplayList* window);
    void setApplicationID(String* id);
    void setPublisherID(String* id);
    String* newStringFromRep(vello::StringRep16* text);
    String* newStringFromRepHandle(vello::StringRep16* const* handle);
    // The host's run loop ends with `code` once the script call returns; the process is
    // never ended inside a call.
    void systemExit(int32_t code);
    bool exitRequested() const { return m_exitRequested; }
    int32_t exitCode() const { return m_exitCode; }
    void systemPause();
    void systemResume();
    // The named permissions the callout is asked for, by number.
    enum RuntimePermission : int32_t {
        kPermissionFile,
        kPermissionFileRead,
        kPermissionFileWrite,
        kPermissionFileAppstore,
        kPermissionFilePathAccess,
        kPermissionFileTemp,
        kPermissionHttpAll,
        kPermissionHtml,
        kPermissionWindow,
        kPermissionScreen,
    };
    // Asks the callout whether the running code may use permission `kind`: the code
    // context of the innermost frame that names one (the libraries' own methods do not
    // count) gives the movie whose SecurityDomain asks. A refusal is thrown at the caller.
    void checkRuntimePermission(int32_t kind);
    // The same for the permission named `permission`.
    void checkRuntimePermission(String* permission);
    // The callout's URL mappings: true when it answered a URL, which is set into `record`.
    bool mapUrlThroughCallout(const char* url, const char* text, vello::UrlResolution* record);
    bool mapUrlThroughCallout2(const vello::UrlResolution* url, vello::UrlResolution* record);
    // The code context of the running code: the innermost frame's that names a movie,
    // the libraries' own methods passed over. Null when no movie's code runs.
    PlayerCodeContext* callingCodeContext() const;
    // The wrapper a weak registration holds `listener` through (the events API's,
    // api/events/WeakClosures.cpp): a WeakMethodClosure of a method closure bound to an
    // object, the listener itself for a method closure of anything else, else a
    // WeakFunctionClosure; null for null. Without the wrapper classes in `toplevel`'s
    // library the listener stays as it is.
    ScriptObject* createWeakListener(Toplevel* toplevel, ScriptObject* listener);
    // Calls `dispatcher`'s own listeners of `type` with a plain event whose target is
    // `target` (the dispatcher's target when null), in the target phase, when dispatch
    // is allowed and one listens (the events API's, api/events/EventDispatcherObject.cpp).
    // An exception is reported as one of the dispatcher's, never raised to the caller.
    void dispatchEventAtTarget(ScriptObject* dispatcher, String* type, ScriptObject* target);
    // The LoaderInfo of the movie root whose object is `root` hears of its movie (the
    // events API's, api/events/EventDispatcherObject.cpp): "progress" goes to the one the
    // root keeps, when it has one; the first frame ("init") makes it when missing.
    void rootLoaderInfoProgress(ScriptObject* root);
    void rootLoaderInfoInit(ScriptObject* root);
    // "ioError" to the one the root keeps, when it has one.
    void rootLoaderInfoIOError(ScriptObject* root, int32_t errorId);
    // Whether any dispatcher of the core was ever given a capture listener: until one
    // is, a propagation has no capture phase to walk.
    bool captureListenersMade() const { return m_captureListenersMade; }
    void noteCaptureListenersMade() { m_captureListenersMade = true; }
    // The core's destructor has begun.
    bool beingDestroyed() const { return m_destroyed; }
    // The toplevel of the movies and their domain environment; null before the first.
    PlayerToplevel* movieToplevel() const { return m_movieToplevel; }
    DomainEnv* movieDomainEnv() const { return m_movieDomainEnv; }
    bool rootSwfAbove9() const { return m_rootSwfAbove9; }
    // The node whose script object is being constructed, and the class the construction
    // makes: the first display object of exactly that class binds itself to the node
    // (without a class, the first display object built). Display objects its
    // constructor makes before super() are not the node's.
    vello::SObject* nodeUnderConstruction() const { return m_nodeUnderConstruction; }
    void setNodeUnderConstruction(vello::SObject* node, ClassClosure* cls = nullptr)
    {
        m_nodeUnderConstruction = node;
        m_classUnderConstruction = node ? cls : nullptr;
    }
    // The waiting node when `object` is the one it waits for, else null.
    vello::SObject* nodeWaitingFor(const ScriptObject* object) const;
    // STAND-IN for the display natives: the display-object side of the core's nodes.
    vello::DisplayObjectStandIn& displayObjects() { return m_displayObjects; }
    // What the stand-ins of the API classes were asked, in order (StandInCallLog.h).
    StandInCallLog& standInCalls() { return m_standInCalls; }

    // Queued construction and frame work.
    // A node whose frame may have a script, each frame for every scripted clip.
    void queueFrameWork(vello::SObject* node)
    {
        if (node)
            m_frameQueue.add(node);
    }
    void queueConstruction(vello::SObject* node);
    void queueConstructionUnderParent(vello::SObject* node);
    ScriptObject* createScriptObjectForSObject(vello::SObject* node, bool dispatchAdded);
    // A new AVM1Movie for the root of an older-engine movie, bound to the root; null
    // without the movies' toplevel, or when construction throws, which is reported as
    // uncaught.
    ScriptObject* wrapAvm1Movie(vello::SObject* root);
    // The per-frame step: constructions, "frameConstructed", frame scripts, "exitFrame",
    // finished roots.
    void executeQueued();
    vello::SObject* createSObjectForDisplayObject(ScriptObject* container, vello::SCharacter* character,
                                                  vello::SObject* parent, Toplevel* toplevel);
    uint32_t constructQueueLength() const { return m_constructQueue.length(); }
    // Whether either queue holds a node, and a node dropped from both.
    bool constructionsPending() const { return !m_constructQueue.isEmpty() || !m_frameQueue.isEmpty(); }
    void unqueueConstruction(vello::SObject* node);
    uint32_t frameQueueLength() const { return m_frameQueue.length(); }

    // Player broadcasts.
    void stageEvent(ScriptObject* dispatcher, String* type);
    void resizeEvent(ScriptObject* stage);
    void mouseLeaveEvent(ScriptObject* stage);
    void activateEvent(bool active);
    void windowActivateEvent(ScriptObject* window, bool active);
    // "closing" (`closing`) or "close" to a native window's object; whether a listener
    // prevented it.
    bool windowCloseEvent(ScriptObject* window, bool closing, bool cancelable);
    void enterFrameEvent(vello::DisplayList* window);
    void frameConstructedEvent(vello::DisplayList* window);
    void exitFrameEvent(vello::DisplayList* window);
    // "render" to the stage's render listeners that one of `contexts` may reach.
    void renderEvent(ScriptObject* stage, vello::SecurityContext* const* contexts, size_t contextCount);
    void fullScreenEvent(ScriptObject* stage, bool fullScreen);
    void addAllCompleteListener(ScriptObject* dispatcher);
    void allCompleteEvent(ScriptObject* target);
    uint32_t allCompleteListenerCount() const { return m_allCompleteListeners.length(); }
    // The player's weak lists of "activate" and "deactivate" dispatchers.
    Gelmo::List<void*>& activateListeners() { return m_activateListeners; }
    Gelmo::List<void*>& deactivateListeners() { return m_deactivateListeners; }
    // The Loaders between the end of their data and their content's first frame, kept
    // reachable while no script holds them.
    Gelmo::RCList<ScriptObject>& pendingLoaders() { return m_pendingLoaders; }
    bool renderEventActive() const { return m_renderEventActive; }
    // The window a frame broadcast or a construction runs for, kept while it runs.
    vello::DisplayList* broadcastHold() const { return m_broadcastHold; }
    // STAND-IN for the debugger's break: whether the player holds script execution
    // (stopped at a break); queued work waits while it does, with a debugger present.
    void setScriptExecutionHeld(bool held) { m_scriptExecutionHeld = held; }
    // The head of the list of older-engine movie objects (Avm1MovieList.h).
    Gelmo::GCHiddenPointer<Avm1MovieLink*>& avm1MovieList() { return m_avm1MovieList; }
    // Before a sweep: the movie objects about to be freed detach their nodes.
    void presweep() override;

private:
    // The core goes: the unmarked movie objects detach their nodes and every one of them
    // learns that the core is gone.
    void releaseAvm1Movies();
    // The SecurityDomain of the calling code: the callout's argument.
    Atom callingSecurityDomain();
    struct DeferredScript;
    // A compiled module read by this core: its pool and the domain environment it went to.
    struct ReadModule {
        const AotModuleEntry* module;
        PoolObject* pool;
        DomainEnv* domainEnv;
        AbcEnv* abcEnv;
    };
    PlayerToplevel* createMovieToplevel(vello::ScriptPlayer* movie);
    void makeStage(vello::DisplayList* window);
    void loadAbcBlock(const uint8_t* start, int32_t length, vello::ScriptPlayer* movie, bool runNow,
                      PlayerToplevel* toplevel, CodeContext* codeContext);
    void bindSymbol(vello::ScriptPlayer* movie, vello::SCharacter* character, const char* className,
                    PlayerToplevel* toplevel);
    // The class of a character record (null: the movie's root) in its movie's table.
    void recordClassBinding(vello::ScriptPlayer* movie, vello::SCharacter* character, ClassClosure* cls);
    ClassClosure* classBoundTo(vello::ScriptPlayer* movie, const vello::SCharacter* character) const;
    // The default class of a character type for `toplevel` (null: none), and the type of
    // DisplayObject, each resolved once.
    ClassClosure* defaultClassOf(PlayerToplevel* toplevel, int32_t characterType);
    Traits* displayObjectTraits(PlayerToplevel* toplevel);
    // The context a movie's queued work runs in (the base context without a movie).
    CodeContext* movieCodeContext(vello::ScriptPlayer* movie);
    // Leaves the queue's nodes (in mode 1 those with a frame script for their current
    // frame) in display order, each once: parents before children, siblings in list
    // order, trees in the order the queue first reaches them. Emptied slots may remain.
    void orderQueue(Gelmo::List<vello::SObject*>& queue, int mode);
    // The body of `executeQueued`, inside its one entry into the machine.
    void runQueuedStep();
    void processQueue(Gelmo::List<vello::SObject*>& queue, int mode, Gelmo::List<vello::SObject*>& roots);
    void constructQueuedNode(vello::SObject* node, Gelmo::List<vello::SObject*>& roots);
    void forEachDisplayList(const std::function<void(vello::DisplayList*)>& visit);
    void frameBroadcast(vello::DisplayList* window, Gelmo::List<void*> vello::DisplayList::* registry, size_t nameIndex);
    // Holds a window in `broadcastHold` for the scope's life, restoring the one before.
    class BroadcastHold {
    public:
        BroadcastHold(PlayerAvmCore* core, vello::DisplayList* window)
            : m_core(core)
            , m_previous(core->m_broadcastHold)
        {
            core->m_broadcastHold = window;
        }
        ~BroadcastHold() { m_core->m_broadcastHold = m_previous; }
        BroadcastHold(const BroadcastHold&) = delete;
        BroadcastHold& operator=(const BroadcastHold&) = delete;

    private:
        PlayerAvmCore* m_core;
        vello::DisplayList* m_previous;
    };

    PlayerToplevel* m_movieToplevel = nullptr;
    DomainEnv* m_movieDomainEnv = nullptr;
    CodeContext* m_baseCodeContext = nullptr;
    DeferredScript* m_deferredHead = nullptr;
    DeferredScript* m_deferredTail = nullptr;
    std::vector<ReadModule> m_readModules;
    std::optional<std::array<uint8_t, kAotDigestSize>> m_unknownModule;
    bool m_bytecodeBlockSeen = false;
    vello::SObject* m_nodeUnderConstruction = nullptr;
    ClassClosure* m_classUnderConstruction = nullptr;
    vello::DisplayObjectStandIn m_displayObjects;
    StandInCallLog m_standInCalls;
    Gelmo::List<vello::SObject*> m_constructQueue{gc()};
    Gelmo::List<vello::SObject*> m_frameQueue{gc()};
    Gelmo::WeakRefList<ScriptObject> m_allCompleteListeners{gc()};
    Gelmo::List<void*> m_activateListeners{gc()};
    Gelmo::List<void*> m_deactivateListeners{gc()};
    Gelmo::RCList<ScriptObject> m_pendingLoaders{gc()};
    ScriptObject* m_loginCredentials = nullptr;
    std::string m_runtimeVersionText;
    int32_t m_runtimeVersionNumber = 0;
    uint8_t m_runtimeFlag = 0;
    bool m_rootSwfAbove9 = false;
    bool m_renderEventActive = false;
    bool m_scriptExecutionHeld = false;
    vello::DisplayList* m_broadcastHold = nullptr;
    // The default classes of the character types and DisplayObject's type, resolved once
    // for the movies' toplevel.
    static constexpr size_t kDefaultClassCount = 10;
    ClassClosure* m_defaultClasses[kDefaultClassCount] = {};
    bool m_defaultClassResolved[kDefaultClassCount] = {};
    Traits* m_displayObjectTraits = nullptr;
    PlayerToplevel* m_defaultClassesToplevel = nullptr;
    // The code context queued work last ran in for a movie, kept for one pass.
    PlayerCodeContext* m_movieCodeContext = nullptr;
    bool m_exitRequested = false;
    bool m_captureListenersMade = false;
    int32_t m_exitCode = 0;

public:

private:
    // The method frame of a player call, linked for the scope's life.
    class CodeContextFrame {
    public:
        CodeContextFrame(PlayerAvmCore* core, CodeContext* codeContext);
        ~CodeContextFrame() { m_frame.exit(m_core); }
        CodeContextFrame(const CodeContextFrame&) = delete;
        CodeContextFrame& operator=(const CodeContextFrame&) = delete;

    private:
        PlayerAvmCore* m_core;
        MethodFrame m_frame;
    };

    ExecToplevel* newToplevel() override;
    String* internPlayerString(size_t index);
    // disarmScriptTimer's work once a deadline is armed.
    void disarmArmedScriptTimer();
    // Starts the watchdog thread unless it runs or the core is going.
    void startWatchdog();
    void stopWatchdog();
    // Throws a ScriptTimeoutError with the text of 1503 that scripts cannot catch.
    [[noreturn]] void throwTermination(Toplevel* toplevel);
    // The player's error class `cid` of a player toplevel; null for another toplevel.
    static ClassClosure* playerErrorClass(Toplevel* toplevel, uint32_t cid);
    // That class constructed with the text of `id`, or null when the class cannot be
    // found.
    Atom newPlayerError(Toplevel* toplevel, uint32_t cid, int32_t id);
    void writeHostText(const char* text);

    vello::Script3Host* m_player;
    bool m_debugEnabled;
    bool m_scriptTerminated = false;
    bool m_verifyErrorReported = false;
    bool m_constructingNatively = false;
    bool m_destroyed = false;
    Gelmo::GCHiddenPointer<Avm1MovieLink*> m_avm1MovieList;
    int32_t m_stackOverflowDepth = 0;
    int32_t m_uncaughtReportDepth = 0;
    ScriptObject* m_stage = nullptr;
    String* m_applicationId = nullptr;
    String* m_publisherId = nullptr;
    ScriptObject* m_nativeApplication = nullptr;
    ScriptObject* m_secondApplication = nullptr;
    ScriptObject* m_mainWindow = nullptr;
    int32_t m_lastUserInputTime = 0;
    SecurityCallout* m_securityCallout = nullptr;
    int32_t m_uncaughtErrorListeners = 0;
    PoolObject* m_playerGlobalPool = nullptr;
    PlayerConsoleOutputStream m_consoleStream{this};
    TraceOutput* m_traceOutput = nullptr;
    // The watchdog's state, shared with its thread, which may outlive the core.
    std::shared_ptr<ScriptWatchdog> m_watchdog;
    // The watchdog's armed flag, which disarmScriptTimer looks at first.
    const std::atomic<bool>* m_scriptTimerArmed;
    std::unique_ptr<Gelmo::TSafeThread> m_watchdogThread;
    String* m_playerStrings[367] = {};
};

// A movie's SymbolClass table, made (and the movie registered with its toplevel) on
// first use; null without a virtual machine.
vello::ClassBindingTables* movieClassBindings(vello::ScriptPlayer* movie);

// Closures of an object's methods by name, whatever the name's namespace: the first
// binding of the name along the object's type and its bases. `getMethodClosureByName` is
// for names the caller knows to be methods; the other two answer null unless the name is
// bound to a method, or to a getter or setter (the closure of the getter, else the
// setter). All answer null for an unbound name.
ScriptObject* getMethodClosureByName(ScriptObject* object, const char* name);
ScriptObject* getMethodClosureIfMethod(ScriptObject* object, const char* name);
ScriptObject* getAccessorClosureByName(ScriptObject* object, const char* name);

// The player behind a script object or a class object: the player of the core of its
// type, as this floor knows it. Callers pass an object; a null one gives null rather than
// a crash.
vello::Script3Host* getCorePlayerOfObject(const ScriptObject* object);
vello::Script3Host* getCorePlayerOfClass(const ClassClosure* cls);

// The code context the player calls ActionScript with on behalf of a security context:
// the domain environment, the toplevel, the security context and its movie.
class PlayerCodeContext : public CodeContext {
public:
    PlayerCodeContext(DomainEnv* domainEnv, Toplevel* toplevel, vello::SecurityContext* securityContext);

    Toplevel* toplevel() const { return m_toplevel; }
    vello::SecurityContext* securityContext() const { return m_securityContext; }
    vello::ScriptPlayer* player() const { return m_player; }

    // --- A movie's code context (ScriptEnvironments.cpp) ---
    // A context in the name of `movie`: its domain environment, compatibility flags,
    // security context and toplevel.
    PlayerCodeContext(vello::ScriptPlayer* movie, DomainEnv* domainEnv);

private:
    Toplevel* m_toplevel;
    vello::SecurityContext* m_securityContext;
    vello::ScriptPlayer* m_player;
};

} // namespace ovrik
