// The player-wide globals: the one object per process that every player shares.
//
// It holds the services that exist once (clipboard, message queue, sound mixer, camera,
// microphone and speaker managers, proxy server, worker pool), the administrator and
// OEM configuration values, the collector and virtual-machine start-up settings, the
// list of live players, the out-of-memory listener and the diagnostics switches.
//
// The host constructs the globals once, sets `createsHeap` and calls `init`; every
// player is made through `createPlayer`. The players count their references: the first
// one builds everything (and reads the configuration files), the release of the last
// one takes it all down again, so a process that closes its last player and opens a
// new one goes through both sequences.
//
// The services other subsystems own are made through `GlobalsFactories`, which those
// subsystems fill: an empty factory makes nothing and teardown skips what is null.
#pragma once

#include "net/http/security/PlayerSecurity.h"
#include "player/host/BasicList.h"
#include "player/host/PlayerFactories.h"
#include "player/host/VirtualGlobals.h"
#include "player/glyphs/GlyphGlobals.h"
#include "player/script3/AvmCoreInitialSettings.h"
#include "text/layout/CoreServices.h"

#include "memory/CriticalSection.h"
#include "memory/GCHeap.h"
#include "memory/GCThreadLocal.h"
#include "platform/AudioOutput.h"
#include "platform/Clipboard.h"

#include "player/core/PlatformEClipboard.h"
#include "player/core/TRandomFast.h"
#include "player/core/VelloString.h"
#include "player/core/XmlTokenizer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Gelmo {
class BackgroundThreadManager;
class Condition;
class GC;
} // namespace Gelmo

namespace platform {
class Accelerometer;
class FileDialog;
class ImagePicker;
class CameraPicker;
class LocationService;
class MicrophoneList;
class SpeakerOutputFactory;
class CaptureInputFactory;
class CameraCapture;
} // namespace platform

namespace vello {

class CommandMap;
class CoreGlobals;
class CorePlayer;
class CTFileManager;

// Services of other subsystems, opaque here.
class ASyncManager;
class BackgroundWorkManager;
class CharacterSetHandler;
class CTMicrophoneManager;
class CTSpeakerManager;
class PlatformCameraManager;
class PlatformSoundMix;
class PolicyFileSocket;
class PolicySocketTransport;
class ProxyServer;
class VelloSecurity;
class SecurityContext;

using PlayerList = BasicList<CorePlayer*, 4>;

// How the globals make and unmake one service. `destroy` shuts the service down and
// frees it; it is called only for what `create` made.
template <class T>
struct GlobalsFactory {
    T* (*create)(CoreGlobals& globals) = nullptr;
    void (*destroy)(T* service) = nullptr;

    T* make(CoreGlobals& globals) const { return create ? create(globals) : nullptr; }
    void unmake(T*& service) const
    {
        if (service && destroy)
            destroy(service);
        service = nullptr;
    }
};

// The clipboard the globals make unless the host registers another: this platform's,
// which keeps nothing.
PlatformEClipboard* makeClipboard(CoreGlobals& globals);
void destroyClipboard(PlatformEClipboard* clipboard);
// The character-set table the globals make unless the host registers another.
CharacterSetHandler* makeCharsetHandler(CoreGlobals& globals);
void destroyCharsetHandler(CharacterSetHandler* handler);
// The mixer the globals make unless the host registers another: over the globals' sound
// lock and sound output; destroying shuts it down and frees it.
PlatformSoundMix* makeSoundMix(CoreGlobals& globals);
void destroySoundMix(PlatformSoundMix* mix);
// The live-audio managers the globals make unless the host registers others: the
// microphones over the host's microphone list, the speakers over its speaker outputs.
CTMicrophoneManager* makeMicrophoneManager(CoreGlobals& globals);
void destroyMicrophoneManager(CTMicrophoneManager* manager);
CTSpeakerManager* makeSpeakerManager(CoreGlobals& globals);
void destroySpeakerManager(CTSpeakerManager* manager);
// The process's message queue, made on the main thread.
ASyncManager* makeASyncManager(CoreGlobals& globals);
// The last release's close of every client of the queue.
void closeAllASyncClients(ASyncManager* queue);
void destroyASyncManager(ASyncManager* manager);

struct GlobalsFactories {
    GlobalsFactory<PlatformEClipboard> clipboard{&makeClipboard, &destroyClipboard};
    GlobalsFactory<ASyncManager> asyncManager{&makeASyncManager, &destroyASyncManager};
    GlobalsFactory<VelloSecurity> security;
    GlobalsFactory<PlatformCameraManager> cameraManager;
    GlobalsFactory<CTMicrophoneManager> microphoneManager{&makeMicrophoneManager, &destroyMicrophoneManager};
    GlobalsFactory<CTSpeakerManager> speakerManager{&makeSpeakerManager, &destroySpeakerManager};
    GlobalsFactory<ProxyServer> proxyServer;
    // The software sound mixer, made on first use by `getSoundMix`.
    GlobalsFactory<PlatformSoundMix> soundMix{&makeSoundMix, &destroySoundMix};
    // The character-set table, made on first use by `getCharacterSetHandler`.
    GlobalsFactory<CharacterSetHandler> charsetHandler{&makeCharsetHandler, &destroyCharsetHandler};
    // Closes the message queue's clients at the last release.
    void (*closeAsyncClients)(ASyncManager* queue) = &closeAllASyncClients;
    // The platform's services object, made by the platform start-up; none gives the
    // default one.
    VirtualGlobals* (*virtualGlobals)(CoreGlobals& globals) = nullptr;
    // The host's player class, constructed with the globals and the collector.
    CorePlayer* (*player)(CoreGlobals& globals, Gelmo::GC* gc) = nullptr;
    // The transport of a policy-file socket, over the sockets (none: every socket policy
    // file fails its exchange).
    std::unique_ptr<PolicySocketTransport> (*policySocketTransport)(CorePlayer& player,
                                                                    PolicyFileSocket& socket) = nullptr;
    // The makers of the player's members that other parts build.
    PlayerFactories playerMembers = PlayerFactories::standard();

    // What the host registered for the process; a new globals object starts from it.
    static GlobalsFactories& installed();
};

// The collector's start-up settings (the virtual machine's are AvmCoreInitialSettings).
struct GCInitialSettings {
    uint32_t collectThreshold = 256;
    bool incremental = true;
    bool incrementalValidation = false;
    bool validateDefRef = false;
};

// Singly linked lists of configuration values; a new node goes in front.
struct DomainListElt {
    VelloString domain;
    std::unique_ptr<DomainListElt> next;
};
using SocketHostElt = DomainListElt;
struct PathListElt {
    VelloString path;
    std::unique_ptr<PathListElt> next;
};

class CoreGlobals {
public:
    // Logs and their files, by category.
    static constexpr int kLogCategories = 6;
    static constexpr size_t kLogBufferSize = 2048;
    static constexpr uint32_t kCreatedHeapPages = 512;
    static constexpr int kCreatedHeapExitStatus = 128;
    static constexpr uint32_t kCreatedHeapCollectThreshold = 512;
    static constexpr size_t kReserveBlockSize = 112;

    CoreGlobals();
    virtual ~CoreGlobals();

    CoreGlobals(const CoreGlobals&) = delete;
    CoreGlobals& operator=(const CoreGlobals&) = delete;

    // The host, once after construction: the heap spin lock, the heap when the globals
    // create it, and `globalLock`.
    void init();
    // Only with `createsHeap`: the process heap of 512 pages that ends the process with
    // status 128 after out of memory.
    void createHeap();
    // A new player of the host's class over `gc`, or over a new collector when `gc` is
    // null; null when the heap has aborted or aborts meanwhile.
    CorePlayer* createPlayer(Gelmo::GC* gc);
    void addRef();
    void release();
    // The host, at the end of its use of the runtime: the reserve blocks, the leak
    // report and, when the globals made it, the heap. `init` may follow.
    void shutdown();

    PlatformSoundMix* getSoundMix();
    // Where the default mixer plays: the output the host set (the platform backend's),
    // else the globals' own null output. Set it before the mixer is first made; the host
    // keeps it alive while the globals are built.
    void setSoundOutput(platform::AudioOutput* output) { m_soundOutput = output; }
    platform::AudioOutput& soundOutput() { return m_soundOutput ? *m_soundOutput : m_nullSoundOutput; }
    // Where live audio plays and which microphones there are: the platform backend's,
    // set before the first player (null: no live audio plays, no microphone is listed).
    void setSpeakerOutputs(platform::SpeakerOutputFactory* outputs) { m_speakerOutputs = outputs; }
    platform::SpeakerOutputFactory* speakerOutputs() const { return m_speakerOutputs; }
    void setMicrophones(platform::MicrophoneList* microphones) { m_microphones = microphones; }
    platform::MicrophoneList* microphones() const { return m_microphones; }
    // The file dialogs the players show: the backend's (none: every dialog is cancelled).
    void setFileDialog(platform::FileDialog* dialog) { m_fileDialog = dialog; }
    platform::FileDialog* fileDialog() const { return m_fileDialog; }
    // The machine's album picker and camera screen; null: none.
    void setMediaPickers(platform::ImagePicker* images, platform::CameraPicker* camera)
    {
        m_imagePicker = images;
        m_cameraPicker = camera;
    }
    platform::ImagePicker* imagePicker() const { return m_imagePicker; }
    platform::CameraPicker* cameraPicker() const { return m_cameraPicker; }
    // The machine's clipboard text that the script clipboard's general text is: the
    // backend's, else one in memory of the globals' own.
    void setPlatformClipboard(platform::Clipboard* clipboard) { m_platformClipboard = clipboard; }
    platform::Clipboard& platformClipboard() { return m_platformClipboard ? *m_platformClipboard : m_memoryClipboard; }
    // Where microphone devices get their capture sources (null: none records).
    void setCaptureInputs(platform::CaptureInputFactory* inputs) { m_captureInputs = inputs; }
    platform::CaptureInputFactory* captureInputs() const { return m_captureInputs; }
    // The machine's picture capture devices (null: no camera at all).
    void setCameraCapture(platform::CameraCapture* capture) { m_cameraCapture = capture; }
    platform::CameraCapture* cameraCapture() const { return m_cameraCapture; }
    // The machine's accelerometer and location service: the backend's (null: none). The
    // host keeps them alive while the globals are built.
    void setAccelerometer(platform::Accelerometer* accelerometer) { m_accelerometer = accelerometer; }
    platform::Accelerometer* accelerometer() const { return m_accelerometer; }
    void setLocationService(platform::LocationService* service) { m_locationService = service; }
    platform::LocationService* locationService() const { return m_locationService; }
    CharacterSetHandler* getCharacterSetHandler();
    // The worker pool, made on first use while the globals are built: its threads, one
    // per processor, serve rendering and pixel work, which no start-up needs.
    Gelmo::BackgroundThreadManager* getWorkerPool();

    void addPlayer(CorePlayer* player);
    void removePlayer(CorePlayer* player);
    PlayerList* players() const { return m_players.get(); }

    void handleMemoryPressure();
    void setOutOfMemory() { m_outOfMemory = true; }
    bool outOfMemory() const { return m_outOfMemory; }

    // Writes to the category's log file when its bit is in the log mask: printf-style,
    // at most kLogBufferSize - 1 bytes, nothing for an empty text.
    void logToFile(int category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Standard-error tracing in the player's format language, under `traceLock`.
    template <typename... Args>
    void traceToStderr(const char* format, Args... args)
    {
        VelloString text;
        text.appendFormat(format, args...);
        writeTrace(text);
    }

    // Configuration (read at the first reference).
    void readAdminConfig(CTFileManager* files, const VelloString& directory);
    void readOemConfig(CTFileManager* files, const VelloString& directory);
    using ConfigLineHandler = void (*)(CoreGlobals& globals, const char* line, const char* text, int length);
    static void readConfigFile(CTFileManager* files, const VelloString& path, ConfigLineHandler handler,
                               CoreGlobals& globals);
    static void parseAdminConfigLine(CoreGlobals& globals, const char* line, const char* text, int length);
    static void parseOemConfigLine(CoreGlobals& globals, const char* line, const char* text, int length);
    void setConfigDirectory(const VelloString& directory);
    void loadTrustLists();

    bool isAVHardwareDisabledFor(const SecurityContext* context) const;
    bool isLocalFileReadDisabledFor(const SecurityContext* context) const;
    bool isFileUploadDisabledFor(const SecurityContext* context) const;
    bool isFileDownloadDisabledFor(const SecurityContext* context) const;
    bool isFullScreenDisabledFor(const SecurityContext* context) const;
    bool isDeviceFontEnumerationDisabledFor(const SecurityContext* context) const;
    bool isFileUploadDomainEnabled(const char* domain) const;
    bool isFileDownloadDomainEnabled(const char* domain) const;
    LocalSecurityEnforcement* getLocalSecurityEnforcement() { return &localSecurity; }
    int isTrustedPath(CTFileManager* files, const char* url);
    bool getTrustFlag();

    // The process's current file manager, made by the first reference.
    static CTFileManager* fileManager();
    void createFileManager();
    void destroyFileManager();
    // The diagnostics log mask (EnableFileLogging): bit n enables category n.
    static int32_t logMask();
    static void setLogMask(int32_t mask);
    static const char* logFileName(int category);

    // The two domain endings a SettingsHost value must have. The runtime never contacts
    // a settings service: these name none.
    static constexpr const char* kSettingsDomainShort = "tarmo.example";
    static constexpr const char* kSettingsDomainLong = "settings.example.org";

    // Fields, by owner.
    GlobalsFactories factories;

    PlatformEClipboard* clipboard = nullptr;
    ASyncManager* asyncManager = nullptr;
    // The player's background work manager while one runs (storage/background); made by
    // the first work queued, cleared when it stops. Main thread only.
    BackgroundWorkManager* backgroundWork = nullptr;
    PlatformSoundMix* soundMix = nullptr;
    // The mixer's lock: every list change and every mixing pass runs under it.
    Gelmo::PlatformCriticalSection soundLock;
    // The glyph renderer's front and its own lock.
    saffron::GlyphGlobals glyphs;
    // The text engine's services, made by the first player that asks
    // (`cts::CoreServices::forPlayer`) and disposed of by the last release; and the lock,
    // condition and flag of the engine's busy guard.
    cts::CoreServices* coreServices = nullptr;
    Gelmo::PlatformCriticalSection textEngineLock;
    Gelmo::PlatformCondition textEngineCondition;
    bool textEngineBusy = false;
    cts::EngineLock textEngine() { return cts::EngineLock{&textEngineLock, &textEngineCondition, &textEngineBusy}; }
    VelloSecurity* security = nullptr;
    bool built = false;
    bool createsHeap = false;
    const char* ampersandEntity = nullptr;
    TRandomFast random;
    // Text insertion overtypes instead of inserting (the text fields' "ToggleInsert").
    bool textOverwrite = false;
    // The text fields' editing commands by name, made by the first command a field runs.
    std::unique_ptr<CommandMap> commandMap;
    PlatformCameraManager* cameraManager = nullptr;
    CTMicrophoneManager* microphoneManager = nullptr;
    CTSpeakerManager* speakerManager = nullptr;
    ProxyServer* proxyServer = nullptr;
    LocalSecurityEnforcement localSecurity;
    int32_t playerRefCount = 0;
    std::unique_ptr<Gelmo::PlatformCriticalSection> globalLock;
    std::unique_ptr<Gelmo::PlatformCriticalSection> traceLock;
    // 255 when not configured, else the configured boolean.
    uint8_t muteAccelerometer = 255;
    // The platform's services, or the globals' own default ones.
    VirtualGlobals* virtualGlobals = nullptr;

    // The configuration block.
    bool convert8kAnd16kAudio = false;
    char* settingsUrl = nullptr;
    char* settingsHostUrl = nullptr;
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    bool rtmfpP2PDisable = false;
    char* rtmfpTurnProxy = nullptr;
    bool rtmfpGroupsDisable = false;
    std::unique_ptr<DomainListElt> avHardwareEnabledDomains;
    bool disableSockets = false;
    std::unique_ptr<SocketHostElt> enableSocketsTo;
    bool fileUploadDisable = false;
    bool fileDownloadDisable = false;
    std::unique_ptr<DomainListElt> fileUploadEnabledDomains;
    std::unique_ptr<DomainListElt> fileDownloadEnabledDomains;
    bool autoUpdateDisable = false;
    int32_t autoUpdateInterval = -1;
    char* autoUpdateVersionUrl = nullptr;
    bool leakReport = false;
    char* productDownloadBaseUrl = nullptr;
    char* productDisabled = nullptr;
    int32_t localStorageLimit = 0;
    int32_t legacyDomainMatching = 0;
    int32_t localFileLegacyAction = 0;
    bool allowUserLocalTrust = true;
    // The local SWF files each new player loads before its root movie. No configuration
    // key fills it: a host does, before it makes its players.
    std::vector<std::string> preloadSwfPaths;
    // The test-automation configuration text scripts read: none (read as "") until a host
    // sets it; nothing in the runtime does.
    std::unique_ptr<char[]> testAutomationConfiguration;

    std::unique_ptr<VelloString> configDirectory;
    std::unique_ptr<PathListElt> adminTrustPaths;
    std::unique_ptr<PathListElt> userTrustPaths;
    bool trustListsLoaded = false;
    bool trustFlag = false;
    // 0 not configured, 1 key true, 2 key false.
    int32_t thirdPartyStorage = 0;
    int32_t disableAVM1Loading = 0;
    uint32_t screenDPI = 72;
    bool fullScreenDisable = false;
    bool overrideUserInvokedActions = false;
    // Reading data across subdomains without a policy file, for every movie: 2 denied,
    // 3 allowed, anything else as each domain's setting says.
    int32_t crossDomainConsent = 0;
    // A user's press is being handled, until its release has been.
    bool userActionInProgress = false;
    // Render mode 0 counts as the GPU mode 3.
    bool gpuRendering = false;
    int32_t scriptStuckTimeout = 0;
    bool disableDeviceFontEnumeration = false;
    bool stderrTrace = false;
    // Where the trace goes: standard error unless the host points it elsewhere.
    std::FILE* traceStream = stderr;
    // Policy-file messages go to standard error (no configuration key sets it).
    bool policyFileTrace = false;
    // Policy-file messages are appended to "policyfiles.txt" (no configuration key sets it).
    bool policyFileLog = false;
    // The entity table the callers of the XML tokenizer pass.
    const char* entityTable = kPlayerEntityTable;
    int32_t traceMode = 0;
    bool profilerEnabled = false;
    bool profileFileOnlyASSections = true;
    bool profileFrames = false;
    bool profileRenderer = false;
    std::unique_ptr<VelloString> profilerDirectory;
    bool profileHeap = false;
    uint32_t gpuMinSizePixels = 0;
    char* fullScreenExitMessage = nullptr;
    bool debuggerEnabled = false;
    int32_t fileManagerKind = 0;
    GCInitialSettings gcSettings;
    AvmCoreInitialSettings vmSettings;
    bool assetCacheSizeSet = false;
    int32_t assetCacheSize = 0;
    // The worker pool's lock.
    platform::vmpi_spin_lock_t spinLock;
    bool overrideGPUValidation = false;
    std::unique_ptr<VelloString> gpuLogPath;
    bool adaptRateEnable = false;
    int32_t adaptRateMinRender = 500;
    int32_t adaptRateTrigger = 200;
    int32_t adaptRateMax = 100;
    bool fullFramerateWhenInvisible = false;
    std::unique_ptr<Gelmo::PlatformCriticalSection> workLock;
    std::unique_ptr<Gelmo::Condition> workCondition;
    Gelmo::GCThreadLocal<long int> threadLocal;
    bool limitFramerate = false;
    // Heap limits in 4,096-byte pages; 0 = not configured.
    uint32_t heapSoftLimitPages = 0;
    uint32_t heapHardLimitPages = 0;
    // Text-engine lines drawn in one colour (0xRRGGBB) to show what the engine laid out;
    // off, and no configuration key sets it.
    bool textDebugging = false;
    uint32_t textDebuggingColour = 0xff0000;

protected:
    // The platform's start-up and teardown inside the first reference and the last
    // release (`CTGlobals` gives them).
    virtual void platformStart() {}
    virtual void platformStop() {}

private:
    class OOMListener;

    void buildOnFirstReference();
    void tearDownOnLastRelease();
    void resetConfiguration();
    void freeConfiguration();
    void writeTrace(const VelloString& text);
    void applyHeapLimit(uint32_t& pages, bool hard);

    friend struct ConfigKeyActions;

    std::unique_ptr<PlayerList> m_players;
    std::unique_ptr<OOMListener> m_oomListener;
    std::unique_ptr<Gelmo::BackgroundThreadManager> m_workerPool;
    std::unique_ptr<VirtualGlobals> m_ownVirtualGlobals;
    bool m_outOfMemory = false;
    CharacterSetHandler* m_charsetHandler = nullptr;
    platform::AudioOutput* m_soundOutput = nullptr;
    platform::SpeakerOutputFactory* m_speakerOutputs = nullptr;
    platform::CaptureInputFactory* m_captureInputs = nullptr;
    platform::CameraCapture* m_cameraCapture = nullptr;
    platform::Accelerometer* m_accelerometer = nullptr;
    platform::LocationService* m_locationService = nullptr;
    platform::MicrophoneList* m_microphones = nullptr;
    platform::FileDialog* m_fileDialog = nullptr;
    platform::ImagePicker* m_imagePicker = nullptr;
    platform::CameraPicker* m_cameraPicker = nullptr;
    platform::NullAudioOutput m_nullSoundOutput;
    platform::Clipboard* m_platformClipboard = nullptr;
    platform::MemoryClipboard m_memoryClipboard;
};

// The out-of-memory listener the globals register with the heap.
class CoreGlobals::OOMListener : public Gelmo::OOMCallback {
public:
    explicit OOMListener(CoreGlobals& owner)
        : m_owner(owner)
    {
    }
    void statusChanged(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to) override;

private:
    CoreGlobals& m_owner;
};

// The lines of a configuration text: calls `handler` at the first letter of every line
// that does not begin with '#'; the rest of the line is the handler's.
void forEachConfigLine(const char* text, int length, CoreGlobals::ConfigLineHandler handler, CoreGlobals& globals);

// Value parsers: each first passes over every '=' and ' ' before `end`.
bool parseConfigBool(const char* value, const char* end);
int32_t parseConfigInt(const char* value, const char* end);
// A new heap text (freeCString): the value up to NUL, CR, LF or the end, trailing
// spaces removed.
char* parseConfigString(const char* value, const char* end);
uint32_t parseAS3Verbose(const char* value, const char* end);


} // namespace vello
