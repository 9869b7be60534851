#include "player/host/CoreGlobals.h"

#include "player/core/CharsetTable.h"
#include "player/core/CString.h"
#include "player/core/TextEngineFontFace.h"
#include "player/glyphs/Vavuviz.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerStandIns.h"
#include "player/sound/MicrophoneManager.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SpeakerManager.h"
#include "player/textfields/EditCommands.h"

#include "api/system/globalization/backend/LocaleMatch.h"

#include "memory/Condition.h"
#include "memory/ExceptionPort.h"
#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/HeapSerial.h"
#include "memory/SizeClassMalloc.h"
#include "memory/WorkerPool.h"
#include "platform/FileData.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace vello {

namespace {

// The process globals that belong to the globals object.
std::unique_ptr<CTFileManager> s_fileManager;
std::atomic<int32_t> s_logMask{0};
// Blocks of the heap's small-object allocator held in reserve while players live, and
// the serial of the heap they came from: a host that destroys its heap without
// `shutdown` takes the blocks with it, and the next heap must not free them.
void* s_reserveBlocks[2] = {nullptr, nullptr};
uint64_t s_reserveHeapSerial = 0;

void forgetReserveBlocksOfEarlierHeaps()
{
    const uint64_t serial = Gelmo::processHeapSerial();
    if (s_reserveHeapSerial == serial)
        return;
    s_reserveBlocks[0] = nullptr;
    s_reserveBlocks[1] = nullptr;
    s_reserveHeapSerial = serial;
}

constexpr const char* kLogFiles[CoreGlobals::kLogCategories] = {
    "playerstats.txt", "extvideo.txt", "playerlifeevents.txt", "playerinstancemanagement.txt",
    "gpustats.txt",    "memorystats.txt",
};
constexpr const char* kLeakReportFile = "leaks.txt";

Gelmo::GCHeap& heap()
{
    Gelmo::GCHeap* heap = Gelmo::GCHeap::instance();
    TARMO_ASSERT(heap);
    return *heap;
}

} // namespace

PlatformEClipboard* makeClipboard(CoreGlobals&)
{
    return new PlatformEClipboard();
}

void destroyClipboard(PlatformEClipboard* clipboard)
{
    // The factory's deleter: the globals hold what a factory made as a plain pointer.
    delete clipboard;
}

CharacterSetHandler* makeCharsetHandler(CoreGlobals&)
{
    return new CharacterSetHandler();
}

void destroyCharsetHandler(CharacterSetHandler* handler)
{
    // The factory's deleter: the globals hold what a factory made as a plain pointer.
    delete handler;
}

PlatformSoundMix* makeSoundMix(CoreGlobals& globals)
{
    return new PlatformSoundMix(globals.soundLock, globals.soundOutput());
}

void destroySoundMix(PlatformSoundMix* mix)
{
    mix->destroy();
    // The factory's deleter: the globals hold what a factory made as a plain pointer.
    delete mix;
}

CTMicrophoneManager* makeMicrophoneManager(CoreGlobals& globals)
{
    MicrophoneGlobalsHooks& hooks = MicrophoneDevice::globalsHooks();
    hooks.deviceName = [](CoreGlobals& owner, int32_t index) {
        return owner.microphoneManager ? owner.microphoneManager->newDeviceName(index) : nullptr;
    };
    hooks.captureInputs = [](CoreGlobals& owner) { return owner.captureInputs(); };
    hooks.outputBusy = [](CoreGlobals& owner) {
        PlatformSoundMix* mix = owner.getSoundMix();
        return (mix && mix->isQueueOpen()) || (owner.speakerManager && !owner.speakerManager->allSilent());
    };
    return new CTMicrophoneManager(&globals, globals.microphones());
}

void destroyMicrophoneManager(CTMicrophoneManager* manager)
{
    // The factory's deleter: the globals hold what a factory made as a plain pointer.
    delete manager;
}

CTSpeakerManager* makeSpeakerManager(CoreGlobals& globals)
{
    auto* manager = new CTSpeakerManager;
    manager->setOutputs(globals.speakerOutputs());
    return manager;
}

void destroySpeakerManager(CTSpeakerManager* manager)
{
    // The factory's deleter, as above.
    delete manager;
}

GlobalsFactories& GlobalsFactories::installed()
{
    static GlobalsFactories factories;
    return factories;
}

void CoreGlobals::OOMListener::statusChanged(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to)
{
    if (from == Gelmo::MemoryStatus::ReleaseRequest)
        return;
    if (to == Gelmo::MemoryStatus::Aborted)
        m_owner.setOutOfMemory();
    else if (to == Gelmo::MemoryStatus::SoftLimitReached)
        m_owner.handleMemoryPressure();
}

CoreGlobals::CoreGlobals()
    : factories(GlobalsFactories::installed())
{
}

CoreGlobals::~CoreGlobals()
{
    saffron::Vavuviz::destroyForGlobals(glyphs);
    freeConfiguration();
}

void CoreGlobals::init()
{
    Gelmo::GCHeap::initGlobalLock();
    createHeap();
    if (!globalLock) {
        // Made inside a heap entry: an abort meanwhile leaves it null.
        Gelmo::enterHeap([this] { globalLock = std::make_unique<Gelmo::PlatformCriticalSection>(); });
    }
    m_players.reset();
    m_outOfMemory = false;
    heapSoftLimitPages = 0;
    heapHardLimitPages = 0;
}

void CoreGlobals::createHeap()
{
    if (!createsHeap)
        return;
    gcSettings.collectThreshold = kCreatedHeapCollectThreshold;
    Gelmo::HeapConfiguration config;
    config.initialSize = kCreatedHeapPages;
    config.exitStatus = kCreatedHeapExitStatus;
    Gelmo::GCHeap::create(config);
}

CorePlayer* CoreGlobals::createPlayer(Gelmo::GC* gc)
{
    {
        platform::SpinLockGuard lock(Gelmo::GCHeap::globalLock());
        if (!Gelmo::GCHeap::instance())
            createHeap();
    }
    CorePlayer* player = nullptr;
    const Gelmo::EntryOutcome outcome = Gelmo::enterHeap([&] {
        addRef();
        std::unique_ptr<Gelmo::GC> made;
        if (!gc) {
            made = std::make_unique<Gelmo::GC>(&heap(), gcSettings.incremental ? 3 : 4);
            gc = made.get();
        }
        m_outOfMemory = false;
        {
            Gelmo::GCAutoEnter enter(gc);
            if (factories.player)
                player = factories.player(*this, gc);
            // A player whose construction stopped after its first phase (the heap had
            // aborted) is its creator's to destroy.
            if (player && player->life().destroyPending())
                CorePlayer::destroy(std::exchange(player, nullptr));
            if (player) {
                player->setCreationStackAddress(&player);
                if (made)
                    player->adoptCollector(std::move(made));
            }
            enter.leave();
        }
        release();
    });
    return outcome == Gelmo::EntryOutcome::Completed ? player : nullptr;
}

void CoreGlobals::addRef()
{
    TARMO_ASSERT(globalLock);
    Gelmo::CriticalSectionGuard guard(*globalLock);
    if (playerRefCount == 0)
        buildOnFirstReference();
    ++playerRefCount;
}

void CoreGlobals::release()
{
    TARMO_ASSERT(globalLock);
    Gelmo::CriticalSectionGuard guard(*globalLock);
    TARMO_ASSERT(playerRefCount > 0);
    if (--playerRefCount == 0)
        tearDownOnLastRelease();
}

void CoreGlobals::buildOnFirstReference()
{
    heap().addGlobalUser();
    Gelmo::startExceptionPortThread();
    spinLock.reset();

    clipboard = factories.clipboard.make(*this);
    asyncManager = factories.asyncManager.make(*this);
    m_players = std::make_unique<PlayerList>();

    m_oomListener = std::make_unique<OOMListener>(*this);
    heap().addOOMCallback(m_oomListener.get());

    backgroundWork = nullptr;
    soundMix = nullptr;
    security = factories.security.make(*this);

    // DefineFont4 characters and the engine's built-in font draw through the text engine.
    installTextEngineFonts();
    built = true;
    ampersandEntity = "&amp";
    random = TRandomFast();

    cameraManager = factories.cameraManager.make(*this);
    microphoneManager = factories.microphoneManager.make(*this);
    speakerManager = factories.speakerManager.make(*this);
    proxyServer = factories.proxyServer.make(*this);

    traceLock = std::make_unique<Gelmo::PlatformCriticalSection>();
    resetConfiguration();
    profilerDirectory = std::make_unique<VelloString>();
    gpuLogPath = std::make_unique<VelloString>("gpu.txt");
    configDirectory = std::make_unique<VelloString>();

    forgetReserveBlocksOfEarlierHeaps();
    if (!s_reserveBlocks[0]) {
        s_reserveBlocks[0] = heap().sizeClassMalloc().alloc(kReserveBlockSize, Gelmo::AllocFlags::CanFail);
        if (!s_reserveBlocks[0])
            Gelmo::GCHeap::inconsistentState("Failed to abort");
    }

    workLock = std::make_unique<Gelmo::PlatformCriticalSection>();
    workCondition = std::make_unique<Gelmo::Condition>();
    fullScreenExitMessage = nullptr;
    virtualGlobals = nullptr;

    platformStart();
    if (!virtualGlobals) {
        m_ownVirtualGlobals = std::make_unique<VirtualGlobals>(*this);
        virtualGlobals = m_ownVirtualGlobals.get();
    }
    createFileManager();
}

void CoreGlobals::tearDownOnLastRelease()
{
    heap().removeGlobalUser();
    // The locales the platform offers are read again by the next build's first use.
    globalization::releaseAvailableLocales();
    backgroundWork = nullptr;
    if (factories.closeAsyncClients && asyncManager)
        factories.closeAsyncClients(asyncManager);

    factories.cameraManager.unmake(cameraManager);
    factories.microphoneManager.unmake(microphoneManager);
    factories.speakerManager.unmake(speakerManager);
    factories.proxyServer.unmake(proxyServer);
    factories.soundMix.unmake(soundMix);

    platformStop();

    heap().removeOOMCallback(m_oomListener.get());
    m_oomListener.reset();
    m_players.reset();

    factories.clipboard.unmake(clipboard);
    commandMap.reset();
    factories.asyncManager.unmake(asyncManager);
    factories.security.unmake(security);
    m_workerPool.reset();

    traceLock.reset();
    freeConfiguration();
    profilerDirectory.reset();
    Gelmo::stopExceptionPortThread();
    factories.charsetHandler.unmake(m_charsetHandler);
    gpuLogPath.reset();
    cts::CoreServices::disposeGlobal(coreServices);
    workCondition.reset();
    workLock.reset();
    spinLock.reset();
    m_ownVirtualGlobals.reset();
    virtualGlobals = nullptr;
    built = false;
    destroyFileManager();
}

void CoreGlobals::shutdown()
{
    globalLock.reset();
    if (Gelmo::GCHeap* heap = Gelmo::GCHeap::instance()) {
        forgetReserveBlocksOfEarlierHeaps();
        for (void*& block : s_reserveBlocks) {
            if (block)
                heap->sizeClassMalloc().free(block);
            block = nullptr;
        }
    }
    platform::OutputFile report;
    if (leakReport) {
        CTFileManager files;
        std::string logs;
        if (files.getLogDirectory(logs))
            report.open(logs + "/" + kLeakReportFile, platform::OutputFile::Mode::Truncate);
    }
    if (createsHeap) {
        const size_t leaked = Gelmo::GCHeap::destroyInstance();
        Gelmo::GCHeap::resetGlobalLock();
        if (leakReport && report.isOpen())
            report.write("Leaked bytes: " + std::to_string(leaked));
    }
}

PlatformSoundMix* CoreGlobals::getSoundMix()
{
    Gelmo::CriticalSectionGuard guard(*globalLock);
    if (!soundMix)
        soundMix = factories.soundMix.make(*this);
    return soundMix;
}

Gelmo::BackgroundThreadManager* CoreGlobals::getWorkerPool()
{
    Gelmo::CriticalSectionGuard guard(*globalLock);
    TARMO_ASSERT(built);
    if (!m_workerPool)
        m_workerPool = std::make_unique<Gelmo::BackgroundThreadManager>(spinLock);
    return m_workerPool.get();
}

CharacterSetHandler* CoreGlobals::getCharacterSetHandler()
{
    Gelmo::CriticalSectionGuard guard(*globalLock);
    if (!m_charsetHandler)
        m_charsetHandler = factories.charsetHandler.make(*this);
    return m_charsetHandler;
}

void CoreGlobals::addPlayer(CorePlayer* player)
{
    m_players->add(player);
}

void CoreGlobals::removePlayer(CorePlayer* player)
{
    if (m_players)
        m_players->remove(player);
}

void CoreGlobals::handleMemoryPressure()
{
    // Not `requestMemoryRelease`: the listener calls this from inside the heap's
    // notification, where a request is skipped.
    Gelmo::GCHeap* heap = Gelmo::GCHeap::instance();
    if (heap && heap->status() == Gelmo::MemoryStatus::SoftLimitReached)
        heap->releaseMemory(SIZE_MAX);
}

void CoreGlobals::logToFile(int category, const char* format, ...)
{
    if (category < 0 || category >= kLogCategories || !(logMask() & (1 << category)))
        return;
    va_list arguments;
    va_start(arguments, format);
    Gelmo::enterHeap([&] {
        char buffer[kLogBufferSize];
        std::vsnprintf(buffer, sizeof buffer, format, arguments);
        CTFileManager* files = fileManager();
        if (!buffer[0] || !files)
            return;
        files->writeLogFile(kLogFiles[category], buffer, false);
    });
    va_end(arguments);
}

void CoreGlobals::writeTrace(const VelloString& text)
{
    std::optional<Gelmo::CriticalSectionGuard> guard;
    if (traceLock)
        guard.emplace(*traceLock);
    std::fputs(text.c_str(), traceStream);
    std::fflush(traceStream);
}

CTFileManager* CoreGlobals::fileManager()
{
    return s_fileManager.get();
}

void CoreGlobals::createFileManager()
{
    s_fileManager = std::make_unique<CTFileManager>();
}

void CoreGlobals::destroyFileManager()
{
    s_fileManager.reset();
    s_logMask = 0;
}

int32_t CoreGlobals::logMask()
{
    return s_logMask.load(std::memory_order_relaxed);
}

void CoreGlobals::setLogMask(int32_t mask)
{
    s_logMask.store(mask, std::memory_order_relaxed);
}

const char* CoreGlobals::logFileName(int category)
{
    return category >= 0 && category < kLogCategories ? kLogFiles[category] : nullptr;
}

} // namespace vello
