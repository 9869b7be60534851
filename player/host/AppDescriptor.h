// The application's settings as the runtime sees them: each read from a key of the
// application bundle's Info.plist on first request and kept from then on, a missing key
// taking the value of the default descriptor built in code. The descriptor also carries
// the launch arguments and a URL handed over before the virtual machine started, and
// chooses the launch image for the device and its orientation.
//
// The XML application descriptor of the bundle ("META-INF/Tarmo/application.xml") is
// not read here: the application start reads it into ActionScript whole.
#pragma once

#include "platform/Image.h"
#include "platform/Ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
}

namespace vello {

// A launch image, turned into the orientation it is shown in: 0 up, 1 down (a half
// turn), 2 left and 3 right (a quarter turn each way); `orientation` says which.
struct LaunchImage {
    platform::Ref<platform::Image> image;
    int orientation = 0;
    explicit operator bool() const { return static_cast<bool>(image); }
};

class CTAppDescriptor {
public:
    // The texts of the default descriptor that name the runtime itself.
    static constexpr const char* kDefaultNamespaceUri = "http://tarmo.invalid/application/2.6";
    static constexpr const char* kTestApplicationId = "invalid.tarmo.TestApp";
    static constexpr int32_t kDefaultMaxSwfMajorVersion = 11;

    // The one descriptor of the running application, over the main bundle, made on first
    // use; and the defaults every descriptor falls back to, made with it from the main
    // bundle's folder and executable names. Pointing the main bundle at another folder
    // makes both afresh at their next use: a reference kept from before is not to be
    // used after it.
    static CTAppDescriptor& activeDescriptor();
    static const CTAppDescriptor& defaultDescriptor();

    // A descriptor reading `bundle`'s settings (the bundle outlives it), missing keys
    // taking the values of `defaults`.
    CTAppDescriptor(const platform::Bundle& bundle, const CTAppDescriptor& defaults);
    // The default descriptor of a bundle: every setting filled in code.
    static std::unique_ptr<CTAppDescriptor> makeDefault(const platform::Bundle& bundle);

    CTAppDescriptor(const CTAppDescriptor&) = delete;
    CTAppDescriptor& operator=(const CTAppDescriptor&) = delete;

    // --- Settings: read once, kept ---
    const std::string& initialWindowContent();
    const std::string& initialWindowTitle();
    const std::string& version();
    const std::string& namespaceURI();
    const std::string& appID();
    const std::string& renderMode();
    const std::string& softKeyboardBehavior();
    // None unless the bundle names one.
    const std::optional<std::string>& debugHost();
    const std::string& displayMode();
    // Nothing ever makes the initial window visible through the descriptor.
    bool initialWindowVisible() const { return false; }
    bool autoOrients();
    bool wantsLandscape();
    bool wantsPortrait();
    bool hasDefaultOrientation();
    bool wantsFullScreen();
    bool resolveURLAgainstRootSWF();
    int32_t maxSWFMajorVersion();
    bool wantsTextureUploadTracking();
    bool isPadDevice();

    // Set before the virtual machine starts (the launch URL) and by the application
    // start (the arguments).
    const std::optional<std::vector<std::string>>& args() const { return m_args; }
    void setArgs(std::vector<std::string> args) { m_args = std::move(args); }
    const std::optional<std::string>& urlToOpen() const { return m_urlToOpen; }
    void setUrlToOpen(std::optional<std::string> url) { m_urlToOpen = std::move(url); }

    // --- Launch images ---
    // How a device-orientation image was found: directly, through the fallback suffix,
    // or as the default image.
    enum class Fallback : uint8_t { None = 0, Suffix = 1, DefaultImage = 2 };

    // The image to show while the application launches, for the device and its
    // orientation now.
    LaunchImage currentLaunchImage();
    // "Default.png".
    LaunchImage defaultImage() const;
    // The image the bundle's "UIInterfaceOrientation" names, or none.
    LaunchImage launchImageForDescriptorOrientation();
    // The image for device orientation `orientation` (0 to 6, as the device reports).
    LaunchImage defaultImageForDeviceOrientation(int orientation);
    // The image "<base>-<suffix>.png"; when it is missing and `doFallback` is set, the
    // image of the fallback suffix, or without one the default image. `didFallback`
    // says which was taken. A missing suffix reads as "(null)".
    LaunchImage defaultImageForOrientationSuffix(std::optional<std::string_view> suffix,
                                                 std::optional<std::string_view> fallback, bool doFallback,
                                                 Fallback* didFallback) const;
    // The bundle's launch-image base name: the model-suffixed key's value, else the
    // plain key's value without its extension, else "Default".
    std::string launchImageFileBase() const;
    // "ipad", "iphone" or "ipod" for the device models of that name, else none.
    static std::optional<std::string> deviceModelSuffix();

private:
    enum Setting : uint8_t {
        kAutoOrients,
        kWantsLandscape,
        kWantsPortrait,
        kHasDefaultOrientation,
        kWantsFullScreen,
        kResolveUrlAgainstRootSwf,
        kMaxSwfMajorVersion,
        kWantsTextureUploadTracking,
        kSettingCount,
    };
    enum Text : uint8_t {
        kInitialWindowContent,
        kInitialWindowTitle,
        kVersion,
        kNamespaceUri,
        kAppId,
        kRenderMode,
        kSoftKeyboardBehavior,
        kDebugHost,
        kDisplayMode,
        kTextCount,
    };

    // The default descriptor's constructor: nothing to fall back to.
    explicit CTAppDescriptor(const platform::Bundle& bundle);

    const std::optional<std::string>& text(Text which, const char* key);
    int32_t setting(Setting which);
    std::optional<std::string> orientationKey() const;
    LaunchImage imageNamed(const std::string& name) const;

    const platform::Bundle& m_bundle;
    const CTAppDescriptor* m_defaults;
    std::optional<std::string> m_texts[kTextCount];
    bool m_textRead[kTextCount] = {};
    // -1 until read.
    int32_t m_settings[kSettingCount];
    int32_t m_isPadDevice = -1;
    std::optional<std::vector<std::string>> m_args;
    std::optional<std::string> m_urlToOpen;
    // The first device-orientation image of the descriptor turns by the default
    // orientation even when found directly.
    bool m_firstOrientationImage = true;
};

} // namespace vello
