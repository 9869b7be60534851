// The configuration files "bks.cfg" and "oem.cfg": lines, keys, values, encodings, and
// the queries over what they set.
#include "GlobalsTestSupport.h"

#include "net/http/security/SecurityHost.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GC.h"

#include <functional>

using namespace vello;
using vello::test::GlobalsTest;

namespace {

std::string listText(const DomainListElt* list)
{
    std::string text;
    for (; list; list = list->next.get())
        text += "[" + std::string(list->domain.c_str()) + "]";
    return text;
}

std::string orEmpty(const char* text)
{
    return text ? text : "(null)";
}

// A file of UTF-16 text behind its byte-order mark.
std::string utf16File(std::u16string_view text, bool littleEndian)
{
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char low = char(unit & 0xFF);
        const char high = char(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

struct ConfigRow {
    const char* name;
    std::optional<std::string> admin;
    std::optional<std::string> oem;
    std::function<std::string(const CoreGlobals&)> read;
    std::string expected;
};

using ConfigFilesTest = GlobalsTest;

TEST_F(ConfigFilesTest, LinesKeysAndValuesSetTheirFields)
{
    const auto interval = [](const CoreGlobals& g) { return std::to_string(g.autoUpdateInterval); };
    const auto upload = [](const CoreGlobals& g) { return std::string(g.fileUploadDisable ? "true" : "false"); };
    const auto sockets = [](const CoreGlobals& g) { return std::string(g.disableSockets ? "true" : "false"); };
    const auto runmode = [](const CoreGlobals& g) { return std::to_string(g.vmSettings.runmode); };
    const auto verbose = [](const CoreGlobals& g) { return std::to_string(g.vmSettings.verbose_vb); };
    const auto assetCache = [](const CoreGlobals& g) { return std::to_string(g.assetCacheSize); };
    const auto storage = [](const CoreGlobals& g) { return std::to_string(g.localStorageLimit); };
    const auto settings = [](const CoreGlobals& g) { return orEmpty(g.settingsUrl) + " " + orEmpty(g.settingsHostUrl); };
    const auto exitMessage = [](const CoreGlobals& g) { return orEmpty(g.fullScreenExitMessage); };
    const std::vector<ConfigRow> rows = {
        {"a comment line with a key after the '#'", "# AutoUpdateInterval 5\n", {}, interval, "-1"},
        {"any letter case", "autoUPDATEinterval 30\n", {}, interval, "30"},
        {"blanks and '=' in any mix", "  AutoUpdateInterval = =  30\n", {}, interval, "30"},
        {"an '=' alone", "AutoUpdateInterval=30", {}, interval, "30"},
        {"a key after other characters", "= 12 AutoUpdateInterval 30\n", {}, interval, "30"},
        {"an empty value does not read the next line", "AutoUpdateInterval\n7\n", {}, interval, "0"},
        {"Yes with a capital", "FileUploadDisable Yes\n", {}, upload, "false"},
        {"yes", "FileUploadDisable yes\n", {}, upload, "true"},
        {"true", "FileUploadDisable=true\n", {}, upload, "true"},
        {"1", "FileUploadDisable 1\n", {}, upload, "true"},
        {"no value at the end of the text", "FileUploadDisable", {}, upload, "false"},
        {"a key with letters after it matches, value and all",
         "DisableSockets 1\nDisableSocketsX 1\n", {}, sockets, "false"},
        {"trailing spaces and the CR of CR LF", "AutoUpdateVersionUrl = http://a/b  \r\nX\r\n", {},
         [](const CoreGlobals& g) { return "<" + orEmpty(g.autoUpdateVersionUrl) + ">"; }, "<http://a/b>"},
        {"ProductDisabled lines in lower case, joined by ','", "ProductDisabled ABC\nProductDisabled Def\n", {},
         [](const CoreGlobals& g) { return orEmpty(g.productDisabled); }, "abc,def"},
        {"ProductDownloadBaseUrl with and without '['", "ProductDownloadBaseUrl x\nProductDownloadBaseUrl [a]y\n", {},
         [](const CoreGlobals& g) { return orEmpty(g.productDownloadBaseUrl); }, "[default]x[a]y"},
        {"list keys in reverse order, empty values included",
         "EnableSocketsTo a:1\nEnableSocketsTo\nEnableSocketsTo c:3\n", {},
         [](const CoreGlobals& g) { return listText(g.enableSocketsTo.get()); }, "[c:3][][a:1]"},
        {"AS3JIT 0", "AS3JIT 0\n", {}, runmode, "2"},
        {"AS3JIT 1", "AS3JIT 1\n", {}, runmode, "0"},
        {"AS3JIT 2", "AS3JIT 2\n", {}, runmode, "1"},
        {"AS3Verbose yes", "AS3Verbose yes\n", {}, verbose, "4294967295"},
        {"AS3Verbose no", "AS3Verbose no\n", {}, verbose, "0"},
        {"AssetCacheSize in both files: the smaller", "AssetCacheSize 100\n", "AssetCacheSize 200\n", assetCache,
         "100"},
        {"AssetCacheSize twice in oem.cfg alone: the last", {}, "AssetCacheSize 300\nAssetCacheSize 200\n", assetCache,
         "200"},
        {"a SettingsHost in the service's domain", "SettingsHost my-host.tarmo.example\n", {}, settings,
         "https://my-host.tarmo.example/velloplayer/ https://my-host.tarmo.example"},
        {"a SettingsHost with an underscore", "SettingsHost my_host.tarmo.example\n", {}, settings, " "},
        {"a SettingsHost in another domain", "SettingsHost host.example.com\n", {}, settings, " "},
        {"LocalStorageLimit 3 then 7", "LocalStorageLimit 3\nLocalStorageLimit 7\n", {}, storage, "3"},
        {"LocalStorageLimit with a letter", "LocalStorageLimit 3\nLocalStorageLimit x\n", {}, storage, "0"},
        {"LegacyDomainMatching 1", "LegacyDomainMatching 1\n", {},
         [](const CoreGlobals& g) { return std::to_string(g.legacyDomainMatching); }, "3"},
        {"LocalFileLegacyAction in any case", "LocalFileLegacyAction DENY\n", {},
         [](const CoreGlobals& g) { return std::to_string(g.localFileLegacyAction); }, "2"},
        {"DisableIncrementalGC", "DisableIncrementalGC 1\n", {},
         [](const CoreGlobals& g) { return std::string(g.gcSettings.incremental ? "on" : "off"); }, "off"},
        {"ScriptStuckTimeout in seconds", "ScriptStuckTimeout 15\n", {},
         [](const CoreGlobals& g) { return std::to_string(g.scriptStuckTimeout); }, "15000"},
        {"GPUMinSizePixels negative", {}, "GPUMinSizePixels -5\n",
         [](const CoreGlobals& g) { return std::to_string(g.gpuMinSizePixels); }, "0"},
        {"a missing bks.cfg still lets oem.cfg be read", {}, "ScreenDPI 160\n",
         [](const CoreGlobals& g) { return std::to_string(g.screenDPI); }, "160"},
        {"no BOM: the platform's default 8-bit encoding", {}, "FullScreenExitMessage caf\x8E\n", exitMessage,
         "caf\xC3\xA9"},
        {"a UTF-8 BOM", {}, "\xEF\xBB\xBF" "FullScreenExitMessage caf\xC3\xA9\n", exitMessage, "caf\xC3\xA9"},
        {"a UTF-16 little-endian BOM", {}, utf16File(u"FullScreenExitMessage \u00E9\n", true), exitMessage,
         "\xC3\xA9"},
        {"a UTF-16 big-endian BOM", {}, utf16File(u"FullScreenExitMessage \u00E9\n", false), exitMessage,
         "\xC3\xA9"},
    };
    for (const ConfigRow& row : rows) {
        CTGlobals& globals = buildWith(row.admin, row.oem);
        EXPECT_EQ(row.read(globals), row.expected) << row.name;
        globals.release();
    }
}

TEST_F(ConfigFilesTest, HeapLimitsAreAppliedToTheHeapInPages)
{
    Gelmo::GCHeap& heap = *Gelmo::GCHeap::instance();
    CTGlobals& soft = buildWith({}, "HeapSoftLimit 64\nHeapHardLimit 100\n");
    EXPECT_EQ(soft.heapSoftLimitPages, 16384u);
    EXPECT_EQ(heap.softLimit(), 16384u);
    EXPECT_EQ(soft.heapHardLimitPages, 25600u);
    EXPECT_EQ(heap.hardLimit(), 25600u);
    soft.release();

    heap.setSoftLimit(0);
    CTGlobals& wrapped = buildWith({}, "HeapSoftLimit 4096\n");
    EXPECT_EQ(wrapped.heapSoftLimitPages, 0u);
    EXPECT_EQ(heap.softLimit(), 0u);
    wrapped.release();

    // A value that wraps to 0 pages leaves a limit the heap already has.
    heap.setSoftLimit(777);
    CTGlobals& kept = buildWith({}, "HeapSoftLimit 4096\n");
    EXPECT_EQ(heap.softLimit(), 777u);
    kept.release();
}

TEST_F(ConfigFilesTest, OemLinesNoKeyMatchesGoToThePlatformServices)
{
    CTGlobals& globals = buildWith("ScreenDPI 100\n", "ScreenDPI 200\nVendorKey 5\n# Other 1\n");
    EXPECT_EQ(globals.screenDPI, 200u) << "ScreenDPI is an OEM key only";
    EXPECT_EQ(test::globalsEvents(), (std::vector<std::string>{
                                         "make clipboard", "make async manager", "make security",
                                         "make camera manager", "make microphone manager", "make speaker manager",
                                         "make proxy server", "make virtual globals", "oem line VendorKey 5"}));
}

// A bare security floor over a collector of its own: enough to make contexts of every
// sandbox.
class SandboxHost : public SecurityHost {
public:
    explicit SandboxHost(Gelmo::GC* gc)
        : SecurityHost(gc)
    {
    }
};

TEST_F(ConfigFilesTest, DisabledForQueriesExemptTheApplicationSandboxAndTheRuntime)
{
    CTGlobals& globals = buildWith("AVHardwareDisable 1\nLocalFileReadDisable 1\nFileUploadDisable 1\n"
                                   "FileDownloadDisable 1\nFullScreenDisable 1\nDisableDeviceFontEnumeration 1\n"
                                   "FileUploadEnabledDomain Example.COM\n",
                                   {});
    using Query = bool (CoreGlobals::*)(const SecurityContext*) const;
    const std::pair<const char*, Query> queries[] = {
        {"isAVHardwareDisabledFor", &CoreGlobals::isAVHardwareDisabledFor},
        {"isLocalFileReadDisabledFor", &CoreGlobals::isLocalFileReadDisabledFor},
        {"isFileUploadDisabledFor", &CoreGlobals::isFileUploadDisabledFor},
        {"isFileDownloadDisabledFor", &CoreGlobals::isFileDownloadDisabledFor},
        {"isFullScreenDisabledFor", &CoreGlobals::isFullScreenDisabledFor},
        {"isDeviceFontEnumerationDisabledFor", &CoreGlobals::isDeviceFontEnumerationDisabledFor},
    };
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    SandboxHost host(&gc);
    test::TestSecurityContexts contexts(host);
    const SecurityContext* const remote = contexts.make(kSandboxRemote, 10);
    const SecurityContext* const trusted = contexts.make(kSandboxLocalTrusted, 10);
    const SecurityContext* const application = contexts.make(kSandboxApplication, 10);
    const SecurityContext* const runtime = contexts.make(kSandboxRuntime, 10);
    for (const auto& [name, query] : queries) {
        EXPECT_TRUE((globals.*query)(nullptr)) << name << ": a null context gets the stored value";
        EXPECT_TRUE((globals.*query)(remote)) << name;
        EXPECT_TRUE((globals.*query)(trusted)) << name << ": trusted local content is held too";
        EXPECT_FALSE((globals.*query)(application)) << name;
        EXPECT_FALSE((globals.*query)(runtime)) << name;
    }
    EXPECT_TRUE(globals.isFileUploadDomainEnabled("example.com"));
    EXPECT_FALSE(globals.isFileUploadDomainEnabled(nullptr));
    EXPECT_FALSE(globals.isFileDownloadDomainEnabled("example.com"));
    EXPECT_EQ(globals.isTrustedPath(nullptr, "file:///tmp/a.swf"), 0);
    EXPECT_FALSE(globals.getTrustFlag());
}

} // namespace
