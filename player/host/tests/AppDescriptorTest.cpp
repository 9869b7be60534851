#include "player/host/AppDescriptor.h"

#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using vello::CTAppDescriptor;

// A bundle folder per test, with the Info.plist entries and the launch images it names,
// its own default descriptor and the device model of the test.
class AppDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path()
                   / ("tarmo-descriptor-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                      + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "Tarmo.app");
    }
    void TearDown() override
    {
        fs::remove_all(m_folder);
        platform::Device::setCurrent({});
        platform::Device::current().setOrientation(1);
    }

    // A fresh bundle and descriptor over Info.plist entries (the XML inside <dict>).
    CTAppDescriptor& descriptor(const std::string& entries)
    {
        std::ofstream(m_folder / "Tarmo.app" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << entries
            << "</dict></plist>\n";
        m_bundle = std::make_unique<platform::Bundle>((m_folder / "Tarmo.app").string());
        m_defaults = CTAppDescriptor::makeDefault(*m_bundle);
        m_descriptor = std::make_unique<CTAppDescriptor>(*m_bundle, *m_defaults);
        return *m_descriptor;
    }
    // A launch image whose width tells it apart.
    void writeImage(const std::string& name, uint32_t width)
    {
        std::vector<uint8_t> pixels(size_t(width) * 4 * 2, 0x80);
        const auto image = platform::Image::copyOf(pixels.data(), width, 2, width * 4, platform::PixelLayout::Xrgb32);
        ASSERT_TRUE(platform::writePng(*image, (m_folder / "Tarmo.app" / (name + ".png")).string()));
    }
    // Its longer side, whichever way the image was turned.
    static uint32_t widthOf(const vello::LaunchImage& image)
    {
        return image ? std::max(image.image->width(), image.image->height()) : 0;
    }

    fs::path m_folder;
    std::unique_ptr<platform::Bundle> m_bundle;
    std::unique_ptr<CTAppDescriptor> m_defaults;
    std::unique_ptr<CTAppDescriptor> m_descriptor;
};

TEST_F(AppDescriptorTest, MissingKeysGiveTheDefaults)
{
    platform::Device::setCurrent({.model = "iPhone"});
    CTAppDescriptor& settings = descriptor("<key>CFBundleExecutable</key><string>tarmo</string>");
    EXPECT_EQ(settings.initialWindowContent(), "Tarmo.app/tarmo.swf");
    EXPECT_EQ(settings.initialWindowTitle(), "TestApp");
    EXPECT_EQ(settings.version(), "1.0");
    EXPECT_EQ(settings.namespaceURI(), CTAppDescriptor::kDefaultNamespaceUri);
    EXPECT_EQ(settings.appID(), "invalid.tarmo.TestApp");
    EXPECT_EQ(settings.renderMode(), "auto");
    EXPECT_EQ(settings.softKeyboardBehavior(), "pan");
    EXPECT_EQ(settings.debugHost(), std::nullopt);
    EXPECT_EQ(settings.displayMode(), "standard");
    EXPECT_EQ(settings.maxSWFMajorVersion(), 11);
    EXPECT_TRUE(settings.wantsFullScreen());
    EXPECT_FALSE(settings.initialWindowVisible());
    EXPECT_FALSE(settings.autoOrients());
    EXPECT_FALSE(settings.wantsLandscape());
    EXPECT_FALSE(settings.wantsPortrait());
    EXPECT_FALSE(settings.hasDefaultOrientation());
    EXPECT_FALSE(settings.resolveURLAgainstRootSWF());
    EXPECT_FALSE(settings.wantsTextureUploadTracking());
    EXPECT_FALSE(settings.isPadDevice());
    EXPECT_EQ(settings.args(), std::nullopt);
    EXPECT_EQ(settings.urlToOpen(), std::nullopt);
}

TEST_F(AppDescriptorTest, PresentKeysAreReadAsTheirSettingsSay)
{
    struct Row {
        const char* entries;
        std::function<void(CTAppDescriptor&)> check;
    };
    const Row rows[] = {
        {"<key>CTMaxSWFMajorVersion</key><integer>9</integer>",
         [](CTAppDescriptor& d) { EXPECT_EQ(d.maxSWFMajorVersion(), 9); }},
        {"<key>CTMaxSWFMajorVersion</key><string>13</string>",
         [](CTAppDescriptor& d) { EXPECT_EQ(d.maxSWFMajorVersion(), 13); }},
        {"<key>UIInterfaceOrientation</key><string>UIInterfaceOrientationLandscapeLeft</string>",
         [](CTAppDescriptor& d) {
             EXPECT_TRUE(d.wantsLandscape());
             EXPECT_FALSE(d.wantsPortrait());
             EXPECT_TRUE(d.hasDefaultOrientation());
         }},
        {"<key>UIInterfaceOrientation</key><string>UIInterfaceOrientationPortraitUpsideDown</string>",
         [](CTAppDescriptor& d) {
             EXPECT_FALSE(d.wantsLandscape());
             EXPECT_TRUE(d.wantsPortrait());
         }},
        {"<key>UIInterfaceOrientation</key><integer>3</integer>",
         [](CTAppDescriptor& d) {
             EXPECT_FALSE(d.wantsLandscape());
             EXPECT_TRUE(d.hasDefaultOrientation()) << "the key is there, whatever it holds";
         }},
        {"<key>UIStatusBarHidden</key><false/><key>CTAutoOrients</key><string>YES</string>"
         "<key>CTResolveURLAgainstRootSWF</key><true/><key>CTTextureUploadTracking</key><integer>1</integer>",
         [](CTAppDescriptor& d) {
             EXPECT_FALSE(d.wantsFullScreen());
             EXPECT_TRUE(d.autoOrients());
             EXPECT_TRUE(d.resolveURLAgainstRootSWF());
             EXPECT_TRUE(d.wantsTextureUploadTracking());
         }},
        {"<key>CFBundleIdentifier</key><string>org.example.game</string><key>renderMode</key><string>gpu</string>"
         "<key>DebugHost</key><string>10.0.0.2</string><key>CTInitialWindowContent</key><string>x.swf</string>",
         [](CTAppDescriptor& d) {
             EXPECT_EQ(d.appID(), "org.example.game");
             EXPECT_EQ(d.renderMode(), "gpu");
             EXPECT_EQ(d.debugHost(), "10.0.0.2");
             EXPECT_EQ(d.initialWindowContent(), "x.swf");
         }},
        // A value of another kind than text reads as missing.
        {"<key>CFBundleShortVersionString</key><integer>2</integer>",
         [](CTAppDescriptor& d) { EXPECT_EQ(d.version(), "1.0"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entries);
        row.check(descriptor(row.entries));
    }
}

TEST_F(AppDescriptorTest, AValueReadOnceStays)
{
    CTAppDescriptor& settings = descriptor("<key>CTMaxSWFMajorVersion</key><integer>9</integer>"
                                           "<key>CTInitialWindowTitle</key><string>First</string>");
    EXPECT_EQ(settings.maxSWFMajorVersion(), 9);
    EXPECT_EQ(settings.initialWindowTitle(), "First");
    platform::Device::setCurrent({.model = "iPad"});
    EXPECT_TRUE(settings.isPadDevice());
    // The bundle's folder is rewritten and read afresh; the descriptor keeps its values.
    std::ofstream(m_folder / "Tarmo.app" / "Info.plist")
        << "<plist><dict><key>CTMaxSWFMajorVersion</key><integer>7</integer></dict></plist>";
    platform::Bundle rewritten((m_folder / "Tarmo.app").string());
    ASSERT_EQ(rewritten.infoValue("CTMaxSWFMajorVersion")->intValue(), 7);
    platform::Device::setCurrent({.model = "iPhone"});
    EXPECT_EQ(settings.maxSWFMajorVersion(), 9);
    EXPECT_EQ(settings.initialWindowTitle(), "First");
    EXPECT_TRUE(settings.isPadDevice());
}

TEST_F(AppDescriptorTest, TheActiveDescriptorIsMadeAfreshForEachFolderOfTheMainBundle)
{
    const std::string saved = platform::Bundle::main().bundlePath();
    descriptor("<key>CTInitialWindowTitle</key><string>First</string>");
    platform::Bundle::setMainBundlePath((m_folder / "Tarmo.app").string());
    CTAppDescriptor& first = CTAppDescriptor::activeDescriptor();
    EXPECT_EQ(first.initialWindowTitle(), "First");
    EXPECT_EQ(&CTAppDescriptor::activeDescriptor(), &first) << "one descriptor while the bundle stays";
    fs::create_directories(m_folder / "Other.app");
    std::ofstream(m_folder / "Other.app" / "Info.plist")
        << "<plist><dict><key>CTInitialWindowTitle</key><string>Second</string></dict></plist>";
    platform::Bundle::setMainBundlePath((m_folder / "Other.app").string());
    CTAppDescriptor& second = CTAppDescriptor::activeDescriptor();
    EXPECT_EQ(second.initialWindowTitle(), "Second");
    EXPECT_EQ(second.initialWindowContent(), "Other.app/" + platform::Bundle::main().executableName() + ".swf")
        << "the defaults are the new folder's";
    platform::Bundle::setMainBundlePath(saved);
}

TEST_F(AppDescriptorTest, LaunchImageNamesFollowTheDeviceModel)
{
    struct Row {
        const char* model;
        const char* entries;
        const char* base;
    };
    const Row rows[] = {
        {"iPad", "", "Default"},
        {"iPad", "<key>UILaunchImageFile</key><string>Splash.png</string>", "Splash"},
        {"iPad", "<key>UILaunchImageFile~ipad</key><string>Pad.png</string><key>UILaunchImageFile</key><string>S</string>",
         "Pad.png"},
        {"iPod Touch", "<key>UILaunchImageFile~ipod</key><string>Pod</string>", "Pod"},
        // A model none of the three looks for the suffix "(null)".
        {"Tarmo", "<key>UILaunchImageFile~(null)</key><string>Other</string>", "Other"},
        {"Tarmo", "<key>UILaunchImageFile~ipad</key><string>Pad</string><key>UILaunchImageFile</key><string>S.x</string>",
         "S"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " " + row.entries);
        platform::Device::setCurrent({.model = row.model});
        EXPECT_EQ(descriptor(row.entries).launchImageFileBase(), row.base);
    }
    platform::Device::setCurrent({.model = "iPhone"});
    EXPECT_EQ(CTAppDescriptor::deviceModelSuffix(), "iphone");
    platform::Device::setCurrent({.model = "Tarmo"});
    EXPECT_EQ(CTAppDescriptor::deviceModelSuffix(), std::nullopt);
}

TEST_F(AppDescriptorTest, TheLaunchImageFollowsTheBundlesOrientation)
{
    writeImage("Default", 10);
    writeImage("Default-LandscapeLeft", 20);
    writeImage("Default-Portrait", 30);
    writeImage("Default-Landscape", 40);
    const std::string landscapeLeft =
        "<key>UIInterfaceOrientation</key><string>UIInterfaceOrientationLandscapeLeft</string>";

    platform::Device::setCurrent({.model = "iPad"});
    vello::LaunchImage image = descriptor(landscapeLeft).currentLaunchImage();
    EXPECT_EQ(widthOf(image), 20u) << "Default-LandscapeLeft.png";
    EXPECT_EQ(image.orientation, 3) << "a quarter turn right";
    EXPECT_EQ(image.image->width(), 2u) << "the 20 x 2 image, turned";
    EXPECT_EQ(image.image->height(), 20u);

    // Not a pad: the default image, unturned.
    platform::Device::setCurrent({.model = "iPhone"});
    image = descriptor(landscapeLeft).currentLaunchImage();
    EXPECT_EQ(widthOf(image), 10u);
    EXPECT_EQ(image.orientation, 0);

    // A pad without the orientation key and without auto-orientation: the portrait image.
    platform::Device::setCurrent({.model = "iPad"});
    image = descriptor("").currentLaunchImage();
    EXPECT_EQ(widthOf(image), 30u);
    // The orientation names an image the bundle lacks: the landscape one, turned while
    // the device stands upright.
    image = descriptor("<key>UIInterfaceOrientation</key><string>UIInterfaceOrientationLandscapeRight</string>")
                .currentLaunchImage();
    EXPECT_EQ(widthOf(image), 40u);
    EXPECT_EQ(image.orientation, 3);
}

TEST_F(AppDescriptorTest, DeviceOrientationImagesFallBackAndTurn)
{
    writeImage("Default", 10);
    writeImage("Default-Landscape", 40);
    writeImage("Default-LandscapeRight", 50);
    platform::Device::setCurrent({.model = "iPad"});
    CTAppDescriptor& settings = descriptor("");
    CTAppDescriptor::Fallback fallback;
    EXPECT_EQ(widthOf(settings.defaultImageForOrientationSuffix("Portrait", std::nullopt, false, &fallback)), 0u);
    EXPECT_EQ(fallback, CTAppDescriptor::Fallback::None);
    EXPECT_EQ(widthOf(settings.defaultImageForOrientationSuffix("Portrait", std::nullopt, true, &fallback)), 10u);
    EXPECT_EQ(fallback, CTAppDescriptor::Fallback::DefaultImage);
    EXPECT_EQ(widthOf(settings.defaultImageForOrientationSuffix("LandscapeLeft", "Landscape", true, &fallback)), 40u);
    EXPECT_EQ(fallback, CTAppDescriptor::Fallback::Suffix);

    struct Row {
        int deviceOrientation;
        int requested;
        uint32_t width;
        int orientation;
    };
    const Row rows[] = {
        {1, 3, 50, 3}, // upright: the table's turn
        {1, 4, 40, 2}, // the fallback image
        {1, 2, 0, 1},  // no upside-down image, and the fallback portrait one is missing too
        {3, 0, 10, 2}, // the default image turns by the device's orientation
        {4, 7, 10, 3}, // no suffix at all
        {3, 3, 50, 3}, // no default orientation in the bundle: the table's turn stands
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.deviceOrientation) + " " + std::to_string(row.requested));
        platform::Device::current().setOrientation(row.deviceOrientation);
        const vello::LaunchImage image = settings.defaultImageForDeviceOrientation(row.requested);
        EXPECT_EQ(widthOf(image), row.width);
        EXPECT_EQ(image.orientation, row.orientation);
    }

    // With a default orientation, only the first image found directly turns by it.
    CTAppDescriptor& landscape =
        descriptor("<key>UIInterfaceOrientation</key><string>UIInterfaceOrientationLandscapeRight</string>");
    platform::Device::current().setOrientation(4);
    EXPECT_EQ(landscape.defaultImageForDeviceOrientation(4).orientation, 1) << "the fallback image";
    EXPECT_EQ(landscape.defaultImageForDeviceOrientation(3).orientation, 0) << "found directly, requested 3";
    CTAppDescriptor& again =
        descriptor("<key>UIInterfaceOrientation</key><string>UIInterfaceOrientationPortrait</string>");
    writeImage("Default-PortraitUpsideDown", 60);
    EXPECT_EQ(again.defaultImageForDeviceOrientation(2).orientation, 1) << "the first call";
    EXPECT_EQ(again.defaultImageForDeviceOrientation(2).orientation, 0) << "a later call";
}

} // namespace
