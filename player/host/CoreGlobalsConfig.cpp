// The configuration files of the globals: "bks.cfg" (the administrator's) and
// "oem.cfg" (the device maker's), read from the application bundle at the first
// reference; and the queries other subsystems ask of their values.
#include "player/host/CoreGlobals.h"
#include "net/http/security/SecurityContext.h"

#include "player/core/CString.h"
#include "player/core/UtfConverters.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerStandIns.h"

#include "memory/GCHeap.h"
#include "memory/TextConv.h"
#include "platform/FileData.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello {

namespace {

constexpr const char* kAdminConfigFile = "bks.cfg";
constexpr const char* kOemConfigFile = "oem.cfg";

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

const char* skipSeparators(const char* value, const char* end)
{
    while (value < end && (*value == '=' || *value == ' '))
        ++value;
    return value;
}

bool startsWith(const char* value, const char* end, const char* word)
{
    const size_t length = std::strlen(word);
    return size_t(end - value) >= length && std::memcmp(value, word, length) == 0;
}

// The value's bytes up to NUL, CR, LF or the end.
const char* valueEnd(const char* value, const char* end)
{
    while (value < end && *value != '\0' && *value != '\r' && *value != '\n')
        ++value;
    return value;
}

void pushListEntry(std::unique_ptr<DomainListElt>& list, char* value)
{
    auto node = std::make_unique<DomainListElt>();
    node->domain.assignCString(value);
    node->next = std::move(list);
    list = std::move(node);
    freeCString(value);
}

void replaceText(char*& field, char* value)
{
    freeCString(field);
    field = value;
}

// A settings host: letters, digits, '-' and '.', ending with one of the service's two
// domains.
bool isSettingsHost(const char* host)
{
    if (!*host)
        return false;
    for (const char* p = host; *p; ++p) {
        const char c = *p;
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            return false;
    }
    const std::string_view text(host);
    return text.ends_with(CoreGlobals::kSettingsDomainShort) || text.ends_with(CoreGlobals::kSettingsDomainLong);
}

// Appends `value` to a text the first line set; `separator` goes between.
void appendText(char*& field, const char* value, const char* separator)
{
    if (!field) {
        field = duplicateCString(value);
        return;
    }
    char* joined = concatCStrings(field, separator);
    char* result = concatCStrings(joined, value);
    freeCString(joined);
    replaceText(field, result);
}

} // namespace

// The values of one key: its name, as the line must begin with it (letter case
// ignored), and what its value does to the globals.
struct ConfigKey {
    const char* name;
    void (*apply)(CoreGlobals& globals, const char* value, const char* end);
};

// The keys, in the order a line is tested against them; the first match wins.
struct ConfigKeyActions {
    using G = CoreGlobals;

    static void settingsHost(G& g, const char* value, const char* end)
    {
        char* host = parseConfigString(value, end);
        if (isSettingsHost(host)) {
            replaceText(g.settingsUrl, duplicateCString(("https://" + std::string(host) + "/velloplayer/").c_str()));
            replaceText(g.settingsHostUrl, concatCStrings("https://", host));
        }
        freeCString(host);
    }
    static void productDisabled(G& g, const char* value, const char* end)
    {
        char* text = parseConfigString(value, end);
        for (char* p = text; *p; ++p) {
            if (*p >= 'A' && *p <= 'Z')
                *p = char(*p - 'A' + 'a');
        }
        appendText(g.productDisabled, text, ",");
        freeCString(text);
    }
    static void productDownloadBaseUrl(G& g, const char* value, const char* end)
    {
        char* text = parseConfigString(value, end);
        if (!std::strchr(text, '['))
            replaceText(text, concatCStrings("[default]", text));
        appendText(g.productDownloadBaseUrl, text, "");
        freeCString(text);
    }
    static void localStorageLimit(G& g, const char* value, const char* end)
    {
        const int32_t limit = parseConfigInt(value, end);
        if (limit >= 0 && limit <= 5)
            g.localStorageLimit = limit;
    }
    static void legacyDomainMatching(G& g, const char* value, const char* end)
    {
        const int32_t matching = parseConfigInt(value, end);
        if (matching == 0 || matching == 1)
            g.legacyDomainMatching = matching + 2;
    }
    static void localFileLegacyAction(G& g, const char* value, const char* end)
    {
        char* action = parseConfigString(value, end);
        if (stringEqualNoCase(action, "allow"))
            g.localFileLegacyAction = 3;
        else if (stringEqualNoCase(action, "deny"))
            g.localFileLegacyAction = 2;
        freeCString(action);
    }
    static void as3Jit(G& g, const char* value, const char* end)
    {
        const int32_t mode = parseConfigInt(value, end);
        g.vmSettings.runmode = mode == 0 ? 2 : mode == 2 ? 1 : 0;
    }
    static void heapLimit(G& g, const char* value, const char* end, bool hard)
    {
        uint32_t& pages = hard ? g.heapHardLimitPages : g.heapSoftLimitPages;
        pages = uint32_t(parseConfigInt(value, end)) % 4096 * 256;
        g.applyHeapLimit(pages, hard);
    }
    static void oemAssetCacheSize(G& g, const char* value, const char* end)
    {
        const int32_t size = parseConfigInt(value, end);
        g.assetCacheSize = g.assetCacheSizeSet && g.assetCacheSize < size ? g.assetCacheSize : size;
        g.assetCacheSizeSet = true;
    }
};

namespace {

using A = ConfigKeyActions;
using G = CoreGlobals;

#define BOOL_KEY(key, field) {key, [](G& g, const char* v, const char* e) { g.field = parseConfigBool(v, e); }}
#define INT_KEY(key, field) {key, [](G& g, const char* v, const char* e) { g.field = parseConfigInt(v, e); }}
#define TEXT_KEY(key, field) {key, [](G& g, const char* v, const char* e) { replaceText(g.field, parseConfigString(v, e)); }}
#define LIST_KEY(key, field) {key, [](G& g, const char* v, const char* e) { pushListEntry(g.field, parseConfigString(v, e)); }}
#define TRISTATE_KEY(key, field) {key, [](G& g, const char* v, const char* e) { g.field = parseConfigBool(v, e) ? 1 : 2; }}
#define CACHE_KEY(key, field) {key, [](G& g, const char* v, const char* e) { g.vmSettings.cacheSizes.field = uint16_t(parseConfigInt(v, e)); }}

const ConfigKey kAdminKeys[] = {
    {"SettingsHost", A::settingsHost},
    BOOL_KEY("AVHardwareDisable", avHardwareDisable),
    BOOL_KEY("LocalFileReadDisable", localFileReadDisable),
    LIST_KEY("AVHardwareEnabledDomain", avHardwareEnabledDomains),
    BOOL_KEY("RTMFPP2PDisable", rtmfpP2PDisable),
    TEXT_KEY("RTMFPTURNProxy", rtmfpTurnProxy),
    BOOL_KEY("RTMFPGroupsDisable", rtmfpGroupsDisable),
    BOOL_KEY("MuteAccelerometer", muteAccelerometer),
    BOOL_KEY("DisableSockets", disableSockets),
    LIST_KEY("EnableSocketsTo", enableSocketsTo),
    BOOL_KEY("FileUploadDisable", fileUploadDisable),
    BOOL_KEY("FileDownloadDisable", fileDownloadDisable),
    LIST_KEY("FileUploadEnabledDomain", fileUploadEnabledDomains),
    LIST_KEY("FileDownloadEnabledDomain", fileDownloadEnabledDomains),
    BOOL_KEY("AutoUpdateDisable", autoUpdateDisable),
    INT_KEY("AutoUpdateInterval", autoUpdateInterval),
    TEXT_KEY("AutoUpdateVersionUrl", autoUpdateVersionUrl),
    {"ProductDisabled", A::productDisabled},
    {"ProductDownloadBaseUrl", A::productDownloadBaseUrl},
    {"LocalStorageLimit", A::localStorageLimit},
    {"LegacyDomainMatching", A::legacyDomainMatching},
    BOOL_KEY("FullScreenDisable", fullScreenDisable),
    BOOL_KEY("OverrideUserInvokedActions", overrideUserInvokedActions),
    {"LocalFileLegacyAction", A::localFileLegacyAction},
    BOOL_KEY("AllowUserLocalTrust", allowUserLocalTrust),
    BOOL_KEY("Convert8kAnd16kAudio", convert8kAnd16kAudio),
    CACHE_KEY("CacheSizeBindings", bindings),
    CACHE_KEY("CacheSizeMethods", methods),
    CACHE_KEY("CacheSizeMetadata", metadata),
    BOOL_KEY("EnableIncrementalValidation", gcSettings.incrementalValidation),
    {"DisableIncrementalGC", [](G& g, const char* v, const char* e) { g.gcSettings.incremental = !parseConfigBool(v, e); }},
    TRISTATE_KEY("ThirdPartyStorage", thirdPartyStorage),
    {"ScriptStuckTimeout", [](G& g, const char* v, const char* e) { g.scriptStuckTimeout = int32_t(uint32_t(parseConfigInt(v, e)) * 1000u); }},
    BOOL_KEY("DisableDeviceFontEnumeration", disableDeviceFontEnumeration),
    BOOL_KEY("FullFramerateWhenInvisible", fullFramerateWhenInvisible),
    {"AS3JIT", A::as3Jit},
    {"AS3Verbose", [](G& g, const char* v, const char* e) { g.vmSettings.verbose_vb = parseAS3Verbose(v, e); }},
    TRISTATE_KEY("DisableAVM1Loading", disableAVM1Loading),
    {"AssetCacheSize", [](G& g, const char* v, const char* e) { g.assetCacheSize = parseConfigInt(v, e); g.assetCacheSizeSet = true; }},
    BOOL_KEY("OverrideGPUValidation", overrideGPUValidation),
    {"EnableFileLogging", [](G&, const char* v, const char* e) { CoreGlobals::setLogMask(parseConfigInt(v, e)); }},
    BOOL_KEY("LimitFramerate", limitFramerate),
};
static_assert(std::size(kAdminKeys) == 42);

const ConfigKey kOemKeys[] = {
    INT_KEY("ScreenDPI", screenDPI),
    {"HeapSoftLimit", [](G& g, const char* v, const char* e) { A::heapLimit(g, v, e, false); }},
    {"HeapHardLimit", [](G& g, const char* v, const char* e) { A::heapLimit(g, v, e, true); }},
    {"AssetCacheSize", A::oemAssetCacheSize},
    BOOL_KEY("AdaptRateEnable", adaptRateEnable),
    INT_KEY("AdaptRateMinRender", adaptRateMinRender),
    INT_KEY("AdaptRateTrigger", adaptRateTrigger),
    INT_KEY("AdaptRateMax", adaptRateMax),
    {"GPUMinSizePixels", [](G& g, const char* v, const char* e) { const int32_t n = parseConfigInt(v, e); g.gpuMinSizePixels = n < 0 ? 0 : uint32_t(n); }},
    TEXT_KEY("FullScreenExitMessage", fullScreenExitMessage),
};
static_assert(std::size(kOemKeys) == 10);

#undef BOOL_KEY
#undef INT_KEY
#undef TEXT_KEY
#undef LIST_KEY
#undef TRISTATE_KEY
#undef CACHE_KEY

// Applies the first key the line begins with; false when none does.
template <size_t N>
bool applyFirstKey(const ConfigKey (&keys)[N], CoreGlobals& globals, const char* line, const char* end)
{
    for (const ConfigKey& key : keys) {
        if (const char* value = skipPrefixNoCase(line, key.name)) {
            key.apply(globals, value, end);
            return true;
        }
    }
    return false;
}

VelloString pathIn(const VelloString& directory, const char* name)
{
    VelloString path(directory);
    if (path.length() > 0 && path.c_str()[path.length() - 1] != '/')
        path.appendChar('/');
    path.appendCString(name);
    return path;
}

void readConfigIn(CoreGlobals& globals, CTFileManager* files, const VelloString& directory, const char* name,
                  CoreGlobals::ConfigLineHandler handler)
{
    if (directory.length() == 0)
        return;
    CoreGlobals::readConfigFile(files, pathIn(directory, name), handler, globals);
}

// Node by node, so a long list does not end in a deep chain of destructors.
void freeList(std::unique_ptr<DomainListElt>& list)
{
    while (list)
        list = std::move(list->next);
}

void freePathList(std::unique_ptr<PathListElt>& list)
{
    while (list)
        list = std::move(list->next);
}

bool listHoldsNoCase(const DomainListElt* list, const char* domain)
{
    if (!domain)
        return false;
    for (; list; list = list->next.get()) {
        if (stringEqualNoCase(list->domain.c_str(), domain))
            return true;
    }
    return false;
}

} // namespace

bool parseConfigBool(const char* value, const char* end)
{
    value = skipSeparators(value, end);
    if (value >= end)
        return false;
    return *value == '1' || startsWith(value, end, "true") || startsWith(value, end, "yes");
}

int32_t parseConfigInt(const char* value, const char* end)
{
    value = skipSeparators(value, end);
    // The integer parser reads a NUL-terminated text and passes over line ends as
    // blanks: it gets this line's value alone, so an empty value never reads the next
    // line's number.
    const std::string line(value, valueEnd(value, end));
    int32_t result = 0;
    if (!CorePlayer::parseIntRadix(line.c_str(), result, 10, false))
        return 0;
    return result;
}

char* parseConfigString(const char* value, const char* end)
{
    value = skipSeparators(value, end);
    const char* last = valueEnd(value, end);
    while (last > value && last[-1] == ' ')
        --last;
    return duplicateChars(value, size_t(last - value));
}

uint32_t parseAS3Verbose(const char* value, const char* end)
{
    // Flag names go to the virtual machine's verbose-flag parser, which this runtime
    // does not have: only "every flag" is understood.
    return parseConfigBool(value, end) ? 0xFFFFFFFFu : 0u;
}

void forEachConfigLine(const char* text, int length, CoreGlobals::ConfigLineHandler handler, CoreGlobals& globals)
{
    if (!text || length <= 0)
        return;
    bool skipLine = false;
    for (int index = 0; index < length && text[index] != '\0'; ++index) {
        const char c = text[index];
        if (skipLine) {
            skipLine = c != '\r' && c != '\n';
        } else if (c == '#') {
            skipLine = true;
        } else if (isAsciiLetter(c)) {
            handler(globals, text + index, text, length);
            skipLine = true;
        }
    }
}

void CoreGlobals::readAdminConfig(CTFileManager* files, const VelloString& directory)
{
    readConfigIn(*this, files, directory, kAdminConfigFile, parseAdminConfigLine);
}

void CoreGlobals::readOemConfig(CTFileManager* files, const VelloString& directory)
{
    readConfigIn(*this, files, directory, kOemConfigFile, parseOemConfigLine);
}

void CoreGlobals::readConfigFile(CTFileManager* files, const VelloString& path, ConfigLineHandler handler,
                                 CoreGlobals& globals)
{
    CTFileManager temporary;
    const std::unique_ptr<std::string> text = (files ? files : &temporary)->readTextFile(path.c_str());
    if (text)
        forEachConfigLine(text->c_str(), int(text->size()), handler, globals);
}

void CoreGlobals::parseAdminConfigLine(CoreGlobals& globals, const char* line, const char* text, int length)
{
    applyFirstKey(kAdminKeys, globals, line, text + length);
}

void CoreGlobals::parseOemConfigLine(CoreGlobals& globals, const char* line, const char* text, int length)
{
    if (!applyFirstKey(kOemKeys, globals, line, text + length) && globals.virtualGlobals)
        globals.virtualGlobals->parseConfigLine(line, text, length);
}

void CoreGlobals::applyHeapLimit(uint32_t& pages, bool hard)
{
    Gelmo::GCHeap* heap = Gelmo::GCHeap::instance();
    if (!heap)
        return;
    if (pages == 0)
        pages = uint32_t(hard ? heap->hardLimit() : heap->softLimit());
    if (hard)
        heap->setHardLimit(pages);
    else
        heap->setSoftLimit(pages);
}

void CoreGlobals::setConfigDirectory(const VelloString& directory)
{
    if (!configDirectory)
        configDirectory = std::make_unique<VelloString>();
    *configDirectory = directory;
}

void CoreGlobals::loadTrustLists()
{
    // This platform keeps no trust files: the lists stay empty and the flag false.
    trustListsLoaded = true;
}

void CoreGlobals::resetConfiguration()
{
    freeConfiguration();
    convert8kAnd16kAudio = false;
    settingsUrl = duplicateCString("");
    settingsHostUrl = duplicateCString("");
    avHardwareDisable = false;
    localFileReadDisable = false;
    rtmfpP2PDisable = false;
    rtmfpGroupsDisable = false;
    disableSockets = false;
    fileUploadDisable = false;
    fileDownloadDisable = false;
    autoUpdateDisable = false;
    autoUpdateInterval = -1;
    leakReport = false;
    localStorageLimit = 0;
    legacyDomainMatching = 0;
    localFileLegacyAction = 0;
    allowUserLocalTrust = true;
    muteAccelerometer = 255;
    trustListsLoaded = false;
    trustFlag = false;
    thirdPartyStorage = 0;
    disableAVM1Loading = 0;
    screenDPI = 72;
    fullScreenDisable = false;
    overrideUserInvokedActions = false;
    scriptStuckTimeout = 0;
    disableDeviceFontEnumeration = false;
    gpuMinSizePixels = 0;
    assetCacheSizeSet = false;
    assetCacheSize = 0;
    overrideGPUValidation = false;
    adaptRateEnable = false;
    adaptRateMinRender = 500;
    adaptRateTrigger = 200;
    adaptRateMax = 100;
    fullFramerateWhenInvisible = false;
    limitFramerate = false;
    const uint32_t threshold = gcSettings.collectThreshold;
    gcSettings = {};
    // The threshold the globals chose when they made the heap holds for every build.
    if (createsHeap)
        gcSettings.collectThreshold = threshold;
    vmSettings = {};
    if (!localSecurity.m_set)
        localSecurity.m_enforce = true;
}

void CoreGlobals::freeConfiguration()
{
    for (char** text : {&settingsUrl, &settingsHostUrl, &autoUpdateVersionUrl, &productDownloadBaseUrl,
                        &productDisabled, &fullScreenExitMessage, &rtmfpTurnProxy})
        replaceText(*text, nullptr);
    for (std::unique_ptr<DomainListElt>* list :
         {&enableSocketsTo, &avHardwareEnabledDomains, &fileUploadEnabledDomains, &fileDownloadEnabledDomains})
        freeList(*list);
    localSecurity = {};
    configDirectory.reset();
    freePathList(adminTrustPaths);
    freePathList(userTrustPaths);
}

namespace {

// Code of the application sandbox and of the runtime's own domain is held by no
// "DisabledFor" switch.
bool isExemptContext(const SecurityContext* context)
{
    const SecurityDomain* const domain = context ? context->getSecurityDomain(SecurityContext::kDomainOfRule) : nullptr;
    return domain && (domain->isApplicationSandbox() || domain->isRuntimeDomain());
}

} // namespace

#define DISABLED_FOR(name, field)                                                                                    \
    bool CoreGlobals::name(const SecurityContext* context) const                                                   \
    {                                                                                                              \
        return field && !isExemptContext(context);                                                                 \
    }
DISABLED_FOR(isAVHardwareDisabledFor, avHardwareDisable)
DISABLED_FOR(isLocalFileReadDisabledFor, localFileReadDisable)
DISABLED_FOR(isFileUploadDisabledFor, fileUploadDisable)
DISABLED_FOR(isFileDownloadDisabledFor, fileDownloadDisable)
DISABLED_FOR(isFullScreenDisabledFor, fullScreenDisable)
DISABLED_FOR(isDeviceFontEnumerationDisabledFor, disableDeviceFontEnumeration)
#undef DISABLED_FOR

bool CoreGlobals::isFileUploadDomainEnabled(const char* domain) const
{
    return listHoldsNoCase(fileUploadEnabledDomains.get(), domain);
}

bool CoreGlobals::isFileDownloadDomainEnabled(const char* domain) const
{
    return listHoldsNoCase(fileDownloadEnabledDomains.get(), domain);
}

int CoreGlobals::isTrustedPath(CTFileManager*, const char*)
{
    // No trust list is ever filled here, so no URL converts to a trusted path.
    Gelmo::CriticalSectionGuard guard(*traceLock);
    if (!trustListsLoaded)
        loadTrustLists();
    return 0;
}

bool CoreGlobals::getTrustFlag()
{
    Gelmo::CriticalSectionGuard guard(*traceLock);
    if (!trustListsLoaded)
        loadTrustLists();
    return trustFlag;
}

} // namespace vello
