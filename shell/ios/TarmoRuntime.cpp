#include "shell/ios/TarmoRuntime.h"

#include "player/host/Deleteable.h"
#include "api/desktop/application/ApplicationObject.h"
#include "shell/ios/SecurityManagerCallout.h"
#include "shell/ios/SWFPlayer.h"

#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/core/VelloFileString.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "net/http/security/SecurityContextTable.h"

#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Utf8Codec.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include "platform/Application.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace runtime {

namespace {

vello::VelloFileString* s_resourcesDirectory = nullptr;
bool s_initialized = false;
bool s_shuttingDown = false;

// The delegate's side of the exit operations, when the running application has one.
RuntimeExitDelegate* exitDelegate()
{
    platform::Application* application = platform::Application::shared();
    return application ? dynamic_cast<RuntimeExitDelegate*>(application->delegate()) : nullptr;
}

} // namespace

// The singleton lives in static storage: its teardown runs the destructor without
// freeing, and a later `instance()` constructs a new one in the same place.
struct RuntimeStorage {
    alignas(TarmoRuntime) static inline unsigned char bytes[sizeof(TarmoRuntime)];
    static inline TarmoRuntime* instance = nullptr;
    static inline bool destroyed = false;
    static inline bool teardownPending = false;
    static inline void (*teardown)() = nullptr;
    static inline int exitHandlers = 0;

    static void create()
    {
        destroyed = false;
        instance = ::new (bytes) TarmoRuntime();
        teardownPending = false;
        teardown = &destroy;
        if (exitHandlers == 0) {
            ++exitHandlers;
            std::atexit([] { TarmoRuntime::tearDown(); });
        }
    }
    static void destroy()
    {
        instance->~TarmoRuntime();
        instance = nullptr;
        destroyed = true;
    }
};

// --- Runtime ---

void Runtime::DeleteCallout::operator()(SecurityManagerCallout* callout) const
{
    delete callout;
}

Runtime::~Runtime()
{
    m_callout.reset();
    // A reference still held is counted down here; the teardown normally released it.
    m_workingDirectory.clear();
}

bool Runtime::initialized()
{
    return s_initialized;
}

bool Runtime::shuttingDown()
{
    return s_shuttingDown;
}

void Runtime::initialize(const char16_t* workingDirectory, const char16_t* applicationDirectory, bool debuggerMode,
                         bool debugBuiltin, const char16_t* debuggerString, vello::CorePlayer* player)
{
    m_debuggerMode = debuggerMode;
    m_player = player;
    vello::runPlayerEntry(player, [&] {
        m_contentSwfVersion = kInitialContentSwfVersion;

        m_rootScriptPlayer = new (m_gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers
                                            | Gelmo::GCAllocFlags::Finalize) vello::ScriptPlayer(player);
        m_rootScriptPlayer->setPlayer(player);
        player->m_runtime = this;
        // The runtime's content shows in the player's main window.
        if (vello::ScriptPlayer* own = player->m_rootMovie)
            m_rootScriptPlayer->display = own->display;
        m_rootScriptPlayer->setHandleKind(vello::ScriptPlayerHandle::kRuntimeRoot);

        // The core always carries its messages' texts, as the product's does; the
        // debugger mode only asks for a debugger connection.
        m_core = new ovrik::PlayerAvmCore(player->gc(), player, true, ovrik::PlayerAvmCore::playerGlobalBinding());
        m_core->setTraceOutput(player->playerTraceOutput());
        player->attachAvmCore(m_core);
        if (player->m_rootMovie)
            player->m_rootMovie->setHandleKind(vello::ScriptPlayerHandle::kRuntimeRoot);

        // The runtime's own content is in the application sandbox, made the runtime's
        // domain.
        vello::UrlResolution origin;
        origin.setUrl(kRuntimeOriginUrl, vello::UrlResolution::kUtf8Mode, false);
        m_applicationSandbox = player->securityContexts().getContextForUrl(origin, kInitialContentSwfVersion);
        if (m_applicationSandbox) {
            if (vello::SecurityDomain* domain = m_applicationSandbox->getSecurityDomain(0))
                domain->initRuntimeDomain();
        }
        m_rootScriptPlayer->securityContext = m_applicationSandbox;

        m_toplevel = m_rootScriptPlayer->startAvm();
        m_secondToplevel = m_toplevel;
        if (m_toplevel) {
            m_codeContext = static_cast<ovrik::PlayerCodeContext*>(m_toplevel->getBaseDomain());
            m_domainEnv = m_codeContext ? m_codeContext->domainEnv() : nullptr;
            m_rootScriptPlayer->domainEnvironment = m_domainEnv;
            m_domain = m_domainEnv ? m_domainEnv->domain() : nullptr;
        }

        m_workingDirectory = workingDirectory ? m_core->newStringUTF16(workingDirectory) : nullptr;
        setResourcesDirectory(applicationDirectory);
        m_callout.reset(new SecurityManagerCallout(*this));
        m_core->setSecurityCallout(m_callout.get());

        if (ovrik::ExceptionRecord* failure =
                m_core->callInFrame(m_codeContext, [&] { initializationHook(debuggerMode, debugBuiltin); })) {
            m_core->reportUncaughtException(failure, nullptr, nullptr, nullptr);
        }
        // The launch never asks for the debugger connection, which does not exist here.
        (void)debuggerString;
        s_initialized = true;
    });
}

void Runtime::setApplicationIdentity(ovrik::PlayerToplevel* toplevel, ovrik::String* applicationId,
                                     ovrik::String* publisherId)
{
    m_core->setApplicationID(applicationId);
    m_core->setPublisherID(publisherId);
    if (!m_applicationCodeContext)
        m_applicationCodeContext = new (m_player->gc()) ovrik::PlayerCodeContext(m_rootScriptPlayer, m_domainEnv);
    // The core's own frame names no movie: the runtime's, outside it, answers who asks.
    ovrik::ScriptObject* made = nullptr;
    if (ovrik::ExceptionRecord* failure = m_core->callInFrame(m_applicationCodeContext, [&] {
            made = m_core->makeNativeApplication(toplevel, kVersionText, kBuildNumber, m_applicationFlag);
            m_core->makeSecondApplication(toplevel);
        })) {
        m_core->reportUncaughtException(failure, nullptr, nullptr, nullptr);
        return;
    }
    if (auto* const application = dynamic_cast<ovrik::ApplicationObject*>(made))
        application->setRuntime(m_core->internConstantString(kVersionText), kBuildNumber, m_applicationFlag != 0);
}

ovrik::ApplicationObject* Runtime::applicationObject() const
{
    return m_core ? dynamic_cast<ovrik::ApplicationObject*>(m_core->getApplicationRuntime()) : nullptr;
}

void Runtime::createContentSandbox(const char* url, ovrik::PlayerToplevel* toplevel)
{
    vello::UrlResolution content;
    content.setUrl(url, vello::UrlResolution::kUtf8Mode, false);
    m_contentSandbox = m_player->securityContexts().getContextForUrlWithParent(content, m_contentSwfVersion, true, 1,
                                                                               nullptr, false, nullptr, false);
    if (!m_contentSandbox)
        return;
    if (vello::SecurityDomain* domain = m_contentSandbox->getSecurityDomain(0)) {
        domain->setToplevel(toplevel, m_domainEnv);
        domain->markInUse();
    }
    if (vello::ScriptPlayer* root = m_player->m_rootMovie)
        root->securityContext = m_contentSandbox;
}

void Runtime::setResourcesDirectory(const char16_t* path)
{
    if (s_resourcesDirectory)
        return;
    s_resourcesDirectory = new vello::VelloFileString();
    s_resourcesDirectory->setUTF16(path ? path : u"");
    // Registers itself: the runtime's teardown deletes it.
    new DeleteableHelper<vello::VelloFileString*, &Runtime::ReleaseResourcesDirectory>(s_resourcesDirectory);
}

void Runtime::ReleaseResourcesDirectory()
{
    delete std::exchange(s_resourcesDirectory, nullptr);
}

const vello::VelloFileString* Runtime::resourcesDirectory()
{
    return s_resourcesDirectory;
}

char16_t* Runtime::copyString(const char* utf8, size_t length)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(utf8), length);
    const std::optional<ovrik::Utf8Shape> shape = ovrik::measureUtf8(bytes, ovrik::Utf8Decoding::Strict);
    if (!shape)
        return nullptr;
    auto* copy = static_cast<char16_t*>(std::malloc((shape->units + 1) * sizeof(char16_t)));
    if (!copy)
        return nullptr;
    ovrik::decodeUtf8(bytes, std::span<char16_t>(copy, shape->units));
    copy[shape->units] = 0;
    return copy;
}

void Runtime::freeString(char16_t* units)
{
    std::free(units);
}

void Runtime::reset()
{
    s_initialized = false;
    // The player may outlive the runtime: it no longer asks this one.
    if (m_player && m_player->m_runtime == this)
        m_player->m_runtime = nullptr;
    m_player = nullptr;
    m_core = nullptr;
    m_rootScriptPlayer = nullptr;
    m_toplevel = nullptr;
    m_secondToplevel = nullptr;
    m_domain = nullptr;
    m_domainEnv = nullptr;
    m_codeContext = nullptr;
    m_applicationCodeContext = nullptr;
    m_applicationSandbox = nullptr;
    m_contentSandbox = nullptr;
    m_classClosure = nullptr;
    m_pools[0] = m_pools[1] = nullptr;
    m_workingDirectory.clear();
    // The core is gone with the player: nothing asks the callout any more.
    m_callout.reset();
}

// --- TarmoRuntime ---

TarmoRuntime* TarmoRuntime::instance()
{
    if (!RuntimeStorage::instance)
        RuntimeStorage::create();
    return RuntimeStorage::instance;
}

TarmoRuntime* TarmoRuntime::current()
{
    return RuntimeStorage::instance;
}

int TarmoRuntime::exitHandlerRegistrations()
{
    return RuntimeStorage::exitHandlers;
}

bool TarmoRuntime::tearDown()
{
    if (RuntimeStorage::teardownPending || !RuntimeStorage::instance)
        return false;
    RuntimeStorage::teardownPending = true;
    RuntimeStorage::teardown();
    return true;
}

TarmoRuntime::TarmoRuntime()
{
    Gelmo::enterHeap([this] {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_root = new Gelmo::GCRoot(gc.get(), this, sizeof(*this));
        m_gc = gc.release();
    });
}

void TarmoRuntime::start(const char16_t* workingDirectory, const char16_t* applicationDirectory, bool debuggerMode,
                         bool debugBuiltin, const char16_t* debuggerString, const void*)
{
    const Gelmo::EntryOutcome outcome =
        Gelmo::enterHeap([&] { m_playerObject = LinuxSWFPlayer::instance(debuggerMode); });
    if (outcome != Gelmo::EntryOutcome::Completed || !m_playerObject || !m_playerObject->player())
        return;
    initialize(workingDirectory, applicationDirectory, debuggerMode, debugBuiltin, debuggerString,
               m_playerObject->player());
}

void TarmoRuntime::exitApplication(int32_t code, int32_t)
{
    if (RuntimeExitDelegate* delegate = exitDelegate()) {
        delegate->setExitCode(code);
        delegate->setInSystemInitiatedExitSequence(false);
    }
}

void TarmoRuntime::cancelExit()
{
    if (RuntimeExitDelegate* delegate = exitDelegate())
        delegate->setInSystemInitiatedExitSequence(false);
}

// The player shuts down first (its pacer and timers stop, its movies and core go),
// then the runtime's fields are cleared, its collector goes with what is left in it,
// the registered deleteables go, then the player object with the player and the
// globals, and last the heap. The collector cannot be deleted while an entry has it
// current, so the steps after the reset run in a heap entry of their own.
TarmoRuntime::~TarmoRuntime()
{
    s_shuttingDown = true;
    vello::CorePlayer* const player = m_playerObject ? m_playerObject->player() : nullptr;
    if (player && player->shouldDestroyAfterAbort()) {
        player->destroyAfterAbort();
    } else if (Gelmo::GCHeap::instance() && !Gelmo::GCHeap::isAbortPending()) {
        if (m_playerObject)
            m_playerObject->shutdownPlayer();
        Gelmo::enterHeap(
            [this] {
                Gelmo::GCAutoEnter collector(m_gc);
                reset();
                collector.leave();
            },
            m_gc);
        Gelmo::enterHeap([this, player] {
            // The collector is the runtime's, not the player's: the player leaves its
            // list of players before it goes.
            if (player)
                player->leaveBorrowedCollector();
            delete std::exchange(m_root, nullptr);
            delete std::exchange(m_gc, nullptr);
            Deleteable::deleteAll();
            delete std::exchange(m_playerObject, nullptr);
        });
        if (m_destroysHeap)
            Gelmo::GCHeap::destroy();
    }
    m_deleteables.reset();
}

} // namespace runtime
