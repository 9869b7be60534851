#include "player/host/HostCapabilities.h"

#include "player/host/CorePlayer.h"
#include "player/host/ShellUtilities.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/core/VelloString.h"
#include "player/display/DisplayList.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptGlobals.h"

#include "memory/Locale.h"
#include "vm/core/Utf8Codec.h"

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <vector>

namespace vello {
namespace {

constexpr std::array<std::string_view, 18> kLanguageCodes = {
    "en", "ja", "fr", "de", "ko", "es", "it", "pt", "ru", "sv", "pl", "hu", "cs", "tr", "fi", "da", "no", "nl",
};
constexpr const char* kNoLanguage = "xu";
constexpr int32_t kTabletIdiom = 1;

// The first entry's language and second part as written: the table compares them
// letter case counting, so they are not normalised.
std::string languageKey(std::string_view entry)
{
    const std::optional<Gelmo::Locale> locale = Gelmo::parseLocale(entry);
    if (!locale)
        return {};
    const size_t languageEnd = entry.find_first_of("-_");
    std::string key(entry.substr(0, languageEnd));
    if (locale->script.empty() && locale->region.empty())
        return key;
    const std::string_view rest = entry.substr(languageEnd + 1);
    key += '-';
    key += rest.substr(0, rest.find_first_of("-_"));
    return key;
}

std::vector<std::string_view> languageEntries(std::string_view list)
{
    std::vector<std::string_view> entries;
    if (list.empty())
        return entries;
    for (;;) {
        const size_t end = list.find(';');
        entries.push_back(list.substr(0, end));
        if (end == std::string_view::npos)
            return entries;
        list.remove_prefix(end + 1);
    }
}

// Letters and digits, and what a URL may carry as it is (its reserved characters and
// the fragment mark); every other byte as "%XX", "%" itself included.
bool keptInOpenedUrl(uint8_t byte)
{
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
        return true;
    return std::string_view("-_.!~*'();/?:@&=+$,#").find(char(byte)) != std::string_view::npos;
}

std::string escapedForOpening(std::string_view url)
{
    std::string out;
    for (const char c : url) {
        const auto byte = static_cast<uint8_t>(c);
        if (keptInOpenedUrl(byte)) {
            out += c;
        } else {
            out += '%';
            out += hexDigitUpper(byte >> 4);
            out += hexDigitUpper(byte & 0xF);
        }
    }
    return out;
}

bool isUtf8(std::string_view text)
{
    return ovrik::measureUtf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                              ovrik::Utf8Decoding::Strict)
        .has_value();
}

} // namespace

HostDevice HostDevice::current()
{
    const platform::Device& system = platform::Device::current();
    const platform::Screen& screen = platform::Screen::main();
    HostDevice device;
    device.model = system.model();
    device.systemName = system.systemName();
    device.systemVersion = system.systemVersion();
    device.idiom = system.idiom();
    device.screenSize = screen.bounds().size;
    device.screenScale = screen.scale();
    device.applicationFrameSize = screen.applicationFrame().size;
    device.shellScale = CTUtilities::scale();
    device.preferredLanguages = Gelmo::preferredLanguages();
    device.languageCode = vello::languageCode();
    return device;
}

const char* makerWord(int swfVersion)
{
    return swfVersion >= kQuenbySwfVersion ? "Quenby" : "Brakemoor";
}

void pixelSize(platform::Size points, double scale, int32_t* width, int32_t* height)
{
    *width = int32_t(points.width * scale);
    *height = int32_t(points.height * scale);
}

std::string osDescription(const HostDevice& device, bool escape)
{
    std::string text;
    for (const std::string* part : {&device.systemName, &device.systemVersion, &device.model}) {
        if (part->empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += *part;
    }
    if (!escape)
        return text;
    VelloString escaped;
    escaped.appendEscaped(text.c_str(), 0, false, false);
    return escaped.length() > 0 ? std::string(escaped.c_str()) : text;
}

std::string languageCodeFor(std::string_view preferredLanguages)
{
    const std::string key = languageKey(preferredLanguages.substr(0, preferredLanguages.find(';')));
    if (key == "zh-Hant")
        return "zh-TW";
    if (key == "zh-Hans")
        return "zh-CN";
    for (const std::string_view code : kLanguageCodes) {
        if (key == code)
            return key;
    }
    return kNoLanguage;
}

const std::string& languageCode()
{
    static const std::string code = languageCodeFor(Gelmo::preferredLanguages());
    return code;
}

int32_t screenDpi(const HostDevice& device)
{
    if (std::strtof(device.systemVersion.c_str(), nullptr) < 4)
        return 163;
    if (device.idiom == kTabletIdiom)
        return 132;
    if (device.screenScale == 2 && device.shellScale == 2)
        return 326;
    return 163;
}

void fillPlatformCapabilities(CorePlayer& player, ScriptObject* capabilities, int swfVersion,
                              const HostDevice& device)
{
    if (!capabilities)
        return;
    const auto set = [&](const char* name, const ScriptAtom& value) {
        ScriptAtom key;
        player.scriptNames().makeName(key, name);
        capabilities->setMember(key, value);
    };
    const auto number = [&](const char* name, double value) {
        ScriptAtom atom;
        atom.setNumber(player, value);
        set(name, atom);
    };
    const auto text = [&](const char* name, const std::string& value) {
        ScriptAtom atom;
        atom.setCString(player, value.c_str(), swfVersion);
        set(name, atom);
    };
    const auto flag = [&](const char* name, bool value) {
        ScriptAtom atom;
        atom.setBoolean(value);
        set(name, atom);
    };
    int32_t width = 0;
    int32_t height = 0;
    pixelSize(device.screenSize, device.shellScale, &width, &height);
    number("screenResolutionX", width);
    number("screenResolutionY", height);
    number("pixelAspectRatio", 1);
    number("screenDPI", screenDpi(device));
    text("os", osDescription(device, false));
    text("screenColor", "color");
    text("language", device.languageCode);
    text("cpuArchitecture", "ARM");
    text("manufacturer", std::string(makerWord(swfVersion)) + " iOS");
    const std::vector<std::string_view> entries = languageEntries(device.preferredLanguages);
    if (ScriptObject* languages = player.scriptGlobals().newArrayObject(int32_t(entries.size()))) {
        for (const std::string_view entry : entries) {
            ScriptAtom atom;
            atom.setCString(player, std::string(entry).c_str(), swfVersion);
            appendElement(player, languages, atom);
        }
        ScriptAtom array;
        array.setObject(languages);
        set("languages", array);
    }
    flag("hasIME", false);
    flag("supports32BitProcesses", true);
    flag("supports64BitProcesses", false);
}

std::string platformQueryString(int swfVersion, const HostDevice& device)
{
    VelloString query;
    query.format("&M=%s%s%s&R=%dx%d&COL=%s&AR=%s&OS=%s&L=%s", makerWord(swfVersion), "%20", "iOS",
                 int32_t(device.applicationFrameSize.width), int32_t(device.applicationFrameSize.height), "color",
                 "1.0", osDescription(device, true).c_str(), device.languageCode.c_str());
    query.appendFormat("&LS=%s", device.preferredLanguages.c_str());
    return query.c_str() ? query.c_str() : "";
}

int platformFSCommand(CorePlayer& player, const char* command, const char* arguments)
{
    const char* word = skipPrefixNoCase(command, "FSCommand:");
    if (!word)
        return 0;
    // The player quits by itself; and no program is ever started.
    if (stringEqualNoCase(word, "quit") || stringEqualNoCase(word, "exec"))
        return 0;
    const bool argumentTrue = arguments && parseBoolText(arguments);
    DisplayList* const stage = player.mainDisplayList();
    if (stage && stringEqualNoCase(word, "allowscale")) {
        // The whole word: the alignment goes with the old scale mode.
        stage->stageFlags = argumentTrue ? DisplayList::kShowAll : DisplayList::kNoScale;
        stage->updateStageLayout(2);
    } else if (stage && stringEqualNoCase(word, "showmenu")) {
        stage->showDefaultMenu = argumentTrue ? 1 : 0;
    }
    // "fullscreen", "trapAllKeys" and any other word change nothing on this host.
    return 1;
}

std::optional<std::string> outsideUrl(const char* url, const char* variables)
{
    std::string_view text = url ? url : "";
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    std::string opened(text);
    // A URL that already ends with its variables is opened as it is.
    if (variables && !opened.ends_with(variables)) {
        opened += '?';
        opened += variables;
    }
    if (!isUtf8(opened))
        return std::nullopt;
    return escapedForOpening(opened);
}

bool openUrlOutside(const char* url, const char* variables)
{
    const std::optional<std::string> opened = outsideUrl(url, variables);
    platform::Application* application = platform::Application::shared();
    return opened && application && application->openURL(*opened);
}

} // namespace vello
