#include "player/host/ShellUtilities.h"

#include "player/host/AppDescriptor.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/FileData.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/Timer.h"
#include "platform/Utf8.h"

#include <array>
#include <cstdio>

namespace vello {
namespace {

// The console messages by id; 79 has none.
constexpr std::array<const char*, 102> kLocalizedIds = {
    nullptr,
    "IDS_CONSOLE_CASE",
    "IDS_CONSOLE_SANDBOX",
    "IDS_CONSOLE_NOT_PERMITTED",
    "IDS_CONSOLE_TITLE",
    "IDS_CONSOLE_FSCOMMAND_HALTED",
    "IDS_CONSOLE_URL_HALTED",
    "IDS_CONSOLE_SECURITY_CONTEXT",
    "IDS_CONSOLE_SECURITY_NULL",
    "IDS_CONSOLE_SECURITY_PLAYER",
    "IDS_CONSOLE_WARN_NO_PROP",
    "IDS_CONSOLE_WARN_NOT_A_FUNC",
    "IDS_CONSOLE_WARN_NOT_DEFINED",
    "IDS_CONSOLE_WARN_400",
    "IDS_CONSOLE_WARN_401",
    "IDS_CONSOLE_WARN_402",
    "IDS_CONSOLE_WARN_403",
    "IDS_CONSOLE_WARN_404",
    "IDS_CONSOLE_WARN_405",
    "IDS_CONSOLE_WARN_406",
    "IDS_CONSOLE_WARN_500",
    "IDS_CONSOLE_WARN_501",
    "IDS_CONSOLE_WARN_502",
    "IDS_CONSOLE_WARN_503",
    "IDS_CONSOLE_WARN_504",
    "IDS_CONSOLE_WARN_505",
    "IDS_CONSOLE_WARN_NO_CONNECT",
    "IDS_CONSOLE_WARN_FAIL_ALLOCATE_URL",
    "IDS_CONSOLE_WARN_CORRUPT_DATA",
    "IDS_CONSOLE_WARN_FAIL_PLACE",
    "IDS_CONSOLE_WARN_FAIL_PLACE_MISSING_CHAR",
    "IDS_CONSOLE_WARN_FTP_FILE",
    "IDS_CONSOLE_WARN_HTTP_REQUEST",
    "IDS_CONSOLE_WARN_HTTP_QUERY",
    "IDS_CONSOLE_WARN_HTTP_SEND",
    "IDS_CONSOLE_WARN_NET_CONNECT",
    "IDS_CONSOLE_WARN_NET_OPEN",
    "IDS_CONSOLE_WARN_UNKNOWN_DOWNLOAD_TYPE",
    "IDS_CONSOLE_WARN_BAD_PORT",
    "IDS_CONSOLE_WARN_WARNING_LIMIT",
    "IDS_CONSOLE_WARN_UNDECLARED_PROP",
    "IDS_CONSOLE_WARN_UNDECLARED_VAR",
    "IDS_CONSOLE_WARN_SOCKET_ERROR",
    "IDS_CONSOLE_WARN_STACK",
    "IDS_CONSOLE_WARN_HOST",
    "IDS_CONSOLE_WARN_GENERIC_HOST",
    "IDS_CONSOLE_WARN_EXCEPTION",
    "IDS_CONSOLE_WARN_HTTP_STATUS",
    "IDS_CONSOLE_WARN_NO_URL",
    "IDS_CONSOLE_SECURITY_DIALOG",
    "IDS_CONSOLE_LOCAL_OUTBOUND",
    "IDS_CONSOLE_LOCAL_INBOUND",
    "IDS_CONSOLE_WARN_AVM1_LOADED_AVM2",
    "IDS_CONSOLE_WINDOW_HALTED",
    "IDS_CONSOLE_ALLOW_NETWORK",
    "IDS_CONSOLE_NO_POLICY_FILE",
    "IDS_CONSOLE_BAD_POLICY_FILE",
    "IDS_CONSOLE_PREFIX_OK",
    "IDS_CONSOLE_PREFIX_WARNING",
    "IDS_CONSOLE_PREFIX_ERROR",
    "IDS_CONSOLE_GOOD_POLICY_FILE",
    "IDS_CONSOLE_BAD_POLICY_FILE_TYPE",
    "IDS_CONSOLE_NO_POLICY_FILE_TYPE",
    "IDS_CONSOLE_POLICY_FILE_NO_HEADERS",
    "IDS_CONSOLE_POLICY_FILE_REDIRECT",
    "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN",
    "IDS_CONSOLE_TOP_URL",
    "IDS_CONSOLE_META_POLICY_HDR_UNKNOWN",
    "IDS_CONSOLE_META_POLICY_HDR_FTP",
    "IDS_CONSOLE_META_POLICY_HDR_CONFLICT",
    "IDS_CONSOLE_META_POLICY_HDR_PREV",
    "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP",
    "IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER",
    "IDS_CONSOLE_META_POLICY_BAD_BY_TYPE",
    "IDS_CONSOLE_META_POLICY_BAD_BY_FTP",
    "IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE",
    "IDS_CONSOLE_META_POLICY_FILE_UNKNOWN",
    "IDS_CONSOLE_META_POLICY_FILE_PREV",
    "IDS_CONSOLE_META_POLICY_DEFAULT",
    nullptr,
    "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT",
    "IDS_CONSOLE_META_POLICY_IMPLICIT",
    "IDS_CONSOLE_META_POLICY_REJECT",
    "IDS_CONSOLE_POLICY_FILE_TOO_BIG",
    "IDS_CONSOLE_MASTER_SELF_INVALIDATED",
    "IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC",
    "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW",
    "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY",
    "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY",
    "IDS_CONSOLE_SOCKET_UNAVAILABLE",
    "IDS_CONSOLE_NO_ASFUNCTION",
    "IDS_CONSOLE_POLICY_BAD_SECURE_ATTR",
    "IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR",
    "IDS_CONSOLE_POLICY_REASON_DATA",
    "IDS_CONSOLE_POLICY_REASON_HEADERS",
    "IDS_CONSOLE_QUESTIONABLE_SCRIPTING",
    "IDS_CONSOLE_WARN_ALLOW_NEVER",
    "IDS_CONSOLE_WARN_ALLOW_SAMEDOM",
    "IDS_CONSOLE_WARN_3D_SURFACE_TOO_BIG",
    "IDS_CONSOLE_WARN_FILTER_TOO_BIG",
    "IDS_CONSOLE_FORCE_DOWNLOAD_WAS_SET",
    "IDS_CONSOLE_USER_ACTION_REQUIRED",
};

constexpr std::array<const char*, 7> kDeviceOrientations = {
    "UIDeviceOrientationUnknown",        "UIDeviceOrientationPortrait",       "UIDeviceOrientationPortraitUpsideDown",
    "UIDeviceOrientationLandscapeLeft",  "UIDeviceOrientationLandscapeRight", "UIDeviceOrientationFaceUp",
    "UIDeviceOrientationFaceDown",
};

// The interface names the landscapes the other way round from the device: turning the
// device left turns the interface right.
constexpr std::array<const char*, 5> kInterfaceOrientations = {
    nullptr,
    "UIInterfaceOrientationPortrait",
    "UIInterfaceOrientationPortraitUpsideDown",
    "UIInterfaceOrientationLandscapeRight",
    "UIInterfaceOrientationLandscapeLeft",
};

// The process-wide state of the utilities; main thread only.
struct UtilitiesState {
    int orientation = 1;
    std::optional<double> scale;
    const void* tracer = nullptr;
    bool tracerDisabled = false;
};

UtilitiesState& state()
{
    static UtilitiesState utilities;
    return utilities;
}

// A fatal error ends the run this long after it was told, on a later turn.
constexpr double kDelayedExitSeconds = 0.00025;

// The address the class's notices carry.
const char kClassObject = 0;

// Text with a byte-order mark of UTF-16 (either order) as UTF-8; a UTF-8 mark is dropped.
std::string decodedText(std::span<const uint8_t> bytes)
{
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool littleEndian = bytes[0] == 0xFF;
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
            units.push_back(littleEndian ? char16_t(bytes[at] | (bytes[at + 1] << 8))
                                         : char16_t((bytes[at] << 8) | bytes[at + 1]));
        }
        return platform::utf16ToUtf8(units, platform::UnpairedSurrogates::replacedBy(platform::kReplacementCharacter));
    }
    size_t start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        start = 3;
    return std::string(reinterpret_cast<const char*>(bytes.data()) + start, bytes.size() - start);
}

} // namespace

const void* CTUtilities::classObject()
{
    return &kClassObject;
}

double CTUtilities::scale()
{
    UtilitiesState& utilities = state();
    if (!utilities.scale)
        utilities.scale = scaleFor(&CTAppDescriptor::activeDescriptor(), platform::Screen::main().scale());
    return *utilities.scale;
}

double CTUtilities::scaleFor(CTAppDescriptor* descriptor, double screenScale)
{
    return isHighResSupported(descriptor) ? screenScale : 1.0;
}

bool CTUtilities::isHighResSupported()
{
    return isHighResSupported(&CTAppDescriptor::activeDescriptor());
}

bool CTUtilities::isHighResSupported(CTAppDescriptor* descriptor)
{
    return descriptor && descriptor->displayMode() == "high";
}

void CTUtilities::setScaleForTesting(std::optional<double> scale)
{
    state().scale = scale;
}

int CTUtilities::orientation()
{
    return state().orientation;
}

bool CTUtilities::orientationIsLandscape()
{
    const int current = orientation();
    return current == 3 || current == 4;
}

void CTUtilities::interfaceWillRotateToOrientation(int orientation)
{
    if (orientation == state().orientation)
        return;
    platform::NotificationCenter::defaultCenter().post(kInterfaceWillRotateNotification, classObject());
    platform::Timer::schedule(platform::RunLoop::main(), kDidRotateDelaySeconds, false,
                              [orientation](platform::Timer&) { interfaceDidRotateToOrientation(orientation); });
}

void CTUtilities::interfaceDidRotateToOrientation(int orientation)
{
    state().orientation = orientation;
    platform::NotificationCenter::defaultCenter().post(kInterfaceDidRotateNotification, classObject());
}

const char* CTUtilities::stringForLocalizedId(int id)
{
    const char* name = id >= 0 && size_t(id) < kLocalizedIds.size() ? kLocalizedIds[size_t(id)] : nullptr;
    return name ? name : kUnknownLocalizedId;
}

const char* CTUtilities::stringForDeviceOrientation(int orientation)
{
    return orientation >= 0 && size_t(orientation) < kDeviceOrientations.size() ? kDeviceOrientations[size_t(orientation)]
                                                                               : "UIDeviceOrientation<?>";
}

const char* CTUtilities::stringForInterfaceOrientation(int orientation)
{
    const char* name = orientation >= 0 && size_t(orientation) < kInterfaceOrientations.size()
                           ? kInterfaceOrientations[size_t(orientation)]
                           : nullptr;
    return name ? name : "UIInterfaceOrientation<?>";
}

double CTUtilities::powerSourceGet(std::string_view)
{
    // Without the power-source functions there is no description to read a key from.
    return 0.0;
}

void CTUtilities::setTracer(const void* tracer)
{
    state().tracer = tracer;
}

void CTUtilities::setTracerDisabled(bool disabled)
{
    state().tracerDisabled = disabled;
}

const void* CTUtilities::tracer()
{
    return state().tracer;
}

bool CTUtilities::tracerDisabled()
{
    return state().tracerDisabled;
}

std::vector<std::string> linesInString(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty())
            lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> linesInText(std::span<const uint8_t> bytes)
{
    return linesInString(decodedText(bytes));
}

std::optional<std::vector<std::string>> linesInBundleFile(std::string_view name)
{
    std::string path = platform::Bundle::main().bundlePath();
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    const std::optional<std::string> bytes = platform::readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return linesInText(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

std::string hexString(std::span<const uintptr_t> elements)
{
    constexpr size_t kElementCharacters = 9;
    // The limit counts the text's terminating zero of the fixed buffer it was written into.
    constexpr size_t kFitting = (kHexStringLimit - 1) / kElementCharacters;
    std::string text;
    char element[kElementCharacters + 1];
    for (size_t i = 0; i < elements.size() && i < kFitting; ++i) {
        std::snprintf(element, sizeof element, "%08x ", uint32_t(elements[i]));
        text += element;
    }
    // A list too long for the text is cut, said once; the program goes on.
    if (elements.size() > kFitting)
        std::fputs("NSArray.hexString overflow\n", stderr);
    return text;
}

void errorWithTitle(std::string_view title, std::string_view message, bool fatal)
{
    std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(message.size()), message.data());
    if (!fatal)
        return;
    platform::Timer::schedule(platform::RunLoop::main(), kDelayedExitSeconds, false, [](platform::Timer&) {
        if (platform::Application* application = platform::Application::shared())
            application->terminate(1);
    });
}

} // namespace vello
