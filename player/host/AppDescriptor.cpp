#include "player/host/AppDescriptor.h"

#include "player/host/PlatformShell.h"

#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Mutex.h"
#include "platform/Paths.h"
#include "platform/Png.h"

#include <algorithm>

namespace vello {

namespace {

constexpr const char* kOrientationKey = "UIInterfaceOrientation";
constexpr std::string_view kLandscapePrefix = "UIInterfaceOrientationLandscape";
constexpr std::string_view kPortraitPrefix = "UIInterfaceOrientationPortrait";
constexpr const char* kLaunchImageKey = "UILaunchImageFile";
constexpr const char* kPadModel = "iPad";

// The launch image's turn for the device's current orientation: upside down a half
// turn, the landscapes a quarter turn each way.
int rotationForDeviceOrientation(int orientation)
{
    switch (orientation) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

// The image turned into its orientation.
LaunchImage turned(LaunchImage image, int orientation)
{
    image.image = imageRotatedToOrientation(image.image, orientation);
    image.orientation = orientation;
    return image;
}

bool isPad()
{
    return platform::Device::current().model() == kPadModel;
}

std::string withoutExtension(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return name;
    return name.substr(0, dot);
}

} // namespace

namespace {

// The two descriptors of the main bundle as it is pointed now. Pointing it at another
// folder (the tarmo command before it starts the runtime, a test for each test) makes
// another application of it, whose settings are read afresh.
struct MainDescriptors {
    platform::Mutex mutex;
    uint64_t pointings = 0;
    std::unique_ptr<CTAppDescriptor> defaults;
    std::unique_ptr<CTAppDescriptor> active;
};

MainDescriptors& mainDescriptors()
{
    static MainDescriptors descriptors;
    const platform::Bundle& bundle = platform::Bundle::main();
    platform::MutexLocker locker(descriptors.mutex);
    const uint64_t pointings = bundle.pointings();
    if (!descriptors.active || descriptors.pointings != pointings) {
        // The active descriptor falls back to the defaults: it goes first.
        descriptors.active.reset();
        descriptors.defaults = CTAppDescriptor::makeDefault(bundle);
        descriptors.active = std::make_unique<CTAppDescriptor>(bundle, *descriptors.defaults);
        descriptors.pointings = pointings;
    }
    return descriptors;
}

} // namespace

CTAppDescriptor& CTAppDescriptor::activeDescriptor()
{
    return *mainDescriptors().active;
}

const CTAppDescriptor& CTAppDescriptor::defaultDescriptor()
{
    return *mainDescriptors().defaults;
}

CTAppDescriptor::CTAppDescriptor(const platform::Bundle& bundle, const CTAppDescriptor& defaults)
    : m_bundle(bundle)
    , m_defaults(&defaults)
{
    std::fill(std::begin(m_settings), std::end(m_settings), -1);
}

CTAppDescriptor::CTAppDescriptor(const platform::Bundle& bundle)
    : m_bundle(bundle)
    , m_defaults(nullptr)
{
    std::fill(std::begin(m_textRead), std::end(m_textRead), true);
}

std::unique_ptr<CTAppDescriptor> CTAppDescriptor::makeDefault(const platform::Bundle& bundle)
{
    std::unique_ptr<CTAppDescriptor> defaults(new CTAppDescriptor(bundle));
    defaults->m_texts[kInitialWindowContent] =
        platform::lastComponent(bundle.bundlePath()) + "/" + bundle.executableName() + ".swf";
    defaults->m_texts[kInitialWindowTitle] = "TestApp";
    defaults->m_texts[kVersion] = "1.0";
    defaults->m_texts[kNamespaceUri] = kDefaultNamespaceUri;
    defaults->m_texts[kAppId] = kTestApplicationId;
    defaults->m_texts[kRenderMode] = "auto";
    defaults->m_texts[kSoftKeyboardBehavior] = "pan";
    defaults->m_texts[kDisplayMode] = "standard";
    int32_t* const settings = defaults->m_settings;
    settings[kAutoOrients] = 0;
    settings[kWantsLandscape] = 0;
    settings[kWantsPortrait] = 0;
    settings[kHasDefaultOrientation] = 0;
    settings[kWantsFullScreen] = 1;
    settings[kResolveUrlAgainstRootSwf] = 0;
    settings[kMaxSwfMajorVersion] = kDefaultMaxSwfMajorVersion;
    settings[kWantsTextureUploadTracking] = 0;
    return defaults;
}

// --- Settings ---

const std::optional<std::string>& CTAppDescriptor::text(Text which, const char* key)
{
    if (!m_textRead[which]) {
        m_textRead[which] = true;
        const platform::PlistValue* value = m_bundle.infoValue(key);
        if (const std::string* string = value ? value->asString() : nullptr)
            m_texts[which] = *string;
        else
            m_texts[which] = m_defaults->m_texts[which];
    }
    return m_texts[which];
}

int32_t CTAppDescriptor::setting(Setting which)
{
    int32_t& cached = m_settings[which];
    if (cached != -1)
        return cached;
    static constexpr const char* kKeys[kSettingCount] = {
        "CTAutoOrients",        kOrientationKey,         kOrientationKey,          kOrientationKey,
        "UIStatusBarHidden",    "CTResolveURLAgainstRootSWF", "CTMaxSWFMajorVersion", "CTTextureUploadTracking",
    };
    const platform::PlistValue* value = m_bundle.infoValue(kKeys[which]);
    if (which == kHasDefaultOrientation)
        return cached = value ? 1 : 0;
    if (!value)
        return cached = m_defaults->m_settings[which];
    switch (which) {
    case kWantsLandscape:
    case kWantsPortrait: {
        const std::string* string = value->asString();
        const std::string_view prefix = which == kWantsLandscape ? kLandscapePrefix : kPortraitPrefix;
        return cached = string && string->starts_with(prefix) ? 1 : 0;
    }
    case kMaxSwfMajorVersion:
        return cached = value->intValue();
    default:
        return cached = value->boolValue() ? 1 : 0;
    }
}

const std::string& CTAppDescriptor::initialWindowContent()
{
    return *text(kInitialWindowContent, "CTInitialWindowContent");
}

const std::string& CTAppDescriptor::initialWindowTitle()
{
    return *text(kInitialWindowTitle, "CTInitialWindowTitle");
}

const std::string& CTAppDescriptor::version()
{
    return *text(kVersion, "CFBundleShortVersionString");
}

const std::string& CTAppDescriptor::namespaceURI()
{
    return *text(kNamespaceUri, "CTNamespaceURI");
}

const std::string& CTAppDescriptor::appID()
{
    return *text(kAppId, "CFBundleIdentifier");
}

const std::string& CTAppDescriptor::renderMode()
{
    return *text(kRenderMode, "renderMode");
}

const std::string& CTAppDescriptor::softKeyboardBehavior()
{
    return *text(kSoftKeyboardBehavior, "CTSoftKeyboardBehavior");
}

const std::optional<std::string>& CTAppDescriptor::debugHost()
{
    return text(kDebugHost, "DebugHost");
}

const std::string& CTAppDescriptor::displayMode()
{
    return *text(kDisplayMode, "CTRequestedDisplayResolution");
}

bool CTAppDescriptor::autoOrients()
{
    return setting(kAutoOrients) != 0;
}

bool CTAppDescriptor::wantsLandscape()
{
    return setting(kWantsLandscape) != 0;
}

bool CTAppDescriptor::wantsPortrait()
{
    return setting(kWantsPortrait) != 0;
}

bool CTAppDescriptor::hasDefaultOrientation()
{
    return setting(kHasDefaultOrientation) != 0;
}

bool CTAppDescriptor::wantsFullScreen()
{
    return setting(kWantsFullScreen) != 0;
}

bool CTAppDescriptor::resolveURLAgainstRootSWF()
{
    return setting(kResolveUrlAgainstRootSwf) != 0;
}

int32_t CTAppDescriptor::maxSWFMajorVersion()
{
    return setting(kMaxSwfMajorVersion);
}

bool CTAppDescriptor::wantsTextureUploadTracking()
{
    return setting(kWantsTextureUploadTracking) != 0;
}

bool CTAppDescriptor::isPadDevice()
{
    if (m_isPadDevice == -1) {
        m_isPadDevice = 0;
        if (isPad())
            m_isPadDevice = 1;
    }
    return m_isPadDevice != 0;
}

// --- Launch images ---

std::optional<std::string> CTAppDescriptor::deviceModelSuffix()
{
    const std::string& model = platform::Device::current().model();
    if (model == kPadModel)
        return "ipad";
    if (model == "iPhone")
        return "iphone";
    if (model == "iPod Touch")
        return "ipod";
    return std::nullopt;
}

std::string CTAppDescriptor::launchImageFileBase() const
{
    // A model the runtime does not know is looked up under the suffix "(null)", as the
    // phone's string formatting writes a missing value.
    const std::string suffixedKey = std::string(kLaunchImageKey) + "~" + deviceModelSuffix().value_or("(null)");
    if (const platform::PlistValue* value = m_bundle.infoValue(suffixedKey); value && value->asString())
        return *value->asString();
    if (const platform::PlistValue* value = m_bundle.infoValue(kLaunchImageKey); value && value->asString())
        return withoutExtension(*value->asString());
    return "Default";
}

LaunchImage CTAppDescriptor::imageNamed(const std::string& name) const
{
    const std::optional<std::string> path = m_bundle.pathForResource(name, "png");
    return {path ? platform::readPng(*path) : nullptr, 0};
}

LaunchImage CTAppDescriptor::defaultImage() const
{
    return imageNamed("Default");
}

LaunchImage CTAppDescriptor::defaultImageForOrientationSuffix(std::optional<std::string_view> suffix,
                                                              std::optional<std::string_view> fallback,
                                                              bool doFallback, Fallback* didFallback) const
{
    const std::string base = launchImageFileBase();
    *didFallback = Fallback::None;
    LaunchImage image = imageNamed(base + "-" + std::string(suffix.value_or("(null)")));
    if (image || !doFallback)
        return image;
    if (fallback) {
        *didFallback = Fallback::Suffix;
        return imageNamed(base + "-" + std::string(*fallback));
    }
    *didFallback = Fallback::DefaultImage;
    return defaultImage();
}

std::optional<std::string> CTAppDescriptor::orientationKey() const
{
    const platform::PlistValue* value = m_bundle.infoValue(kOrientationKey);
    if (const std::string* string = value ? value->asString() : nullptr)
        return *string;
    return std::nullopt;
}

LaunchImage CTAppDescriptor::launchImageForDescriptorOrientation()
{
    std::optional<std::string> suffix = orientationKey();
    if (!suffix)
        return {};
    const std::string_view removed = kOrientationKey;
    for (size_t at = suffix->find(removed); at != std::string::npos; at = suffix->find(removed, at))
        suffix->erase(at, removed.size());
    Fallback fallback;
    return turned(defaultImageForOrientationSuffix(*suffix, std::nullopt, false, &fallback), wantsLandscape() ? 3 : 0);
}

LaunchImage CTAppDescriptor::defaultImageForDeviceOrientation(int orientation)
{
    const int deviceOrientation = platform::Device::current().orientation();
    if (!isPad())
        return turned(defaultImage(), rotationForDeviceOrientation(deviceOrientation));
    std::optional<std::string_view> suffix;
    std::optional<std::string_view> fallbackSuffix;
    int rotation = 0;
    switch (orientation) {
    case 2:
        suffix = "PortraitUpsideDown", fallbackSuffix = "Portrait", rotation = 1;
        break;
    case 3:
        suffix = "LandscapeRight", fallbackSuffix = "Landscape", rotation = 3;
        break;
    case 4:
        suffix = "LandscapeLeft", fallbackSuffix = "Landscape", rotation = 2;
        break;
    case 0:
    case 1:
    case 5:
    case 6:
        suffix = "Portrait";
        break;
    default:
        break;
    }
    Fallback fallback;
    LaunchImage image = defaultImageForOrientationSuffix(suffix, fallbackSuffix, true, &fallback);
    if (deviceOrientation != 1) {
        if (fallback == Fallback::DefaultImage) {
            rotation = rotationForDeviceOrientation(deviceOrientation);
        } else if (hasDefaultOrientation()) {
            // The bundle's default orientation decides the turn of a fallback image and
            // of the first image the launch shows.
            const bool turn = (wantsLandscape() && orientation != 3) || (wantsPortrait() && orientation == 2);
            rotation = (fallback == Fallback::Suffix || m_firstOrientationImage) && turn ? 1 : 0;
        }
    }
    m_firstOrientationImage = false;
    return turned(std::move(image), rotation);
}

LaunchImage CTAppDescriptor::currentLaunchImage()
{
    if (!isPad())
        return defaultImage();
    if (LaunchImage image = launchImageForDescriptorOrientation())
        return image;
    const int deviceOrientation = platform::Device::current().orientation();
    if (autoOrients()) {
        if (LaunchImage image = defaultImageForDeviceOrientation(deviceOrientation))
            return image;
    }
    const bool landscape = wantsLandscape();
    Fallback fallback;
    return turned(defaultImageForOrientationSuffix(landscape ? "Landscape" : "Portrait", std::nullopt, true, &fallback),
                  landscape && deviceOrientation == 1 ? 3 : 0);
}

} // namespace vello
