#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A bundle folder of its own per test, removed afterwards.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path()
                   / ("tarmo-bundle-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                      + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void write(const std::string& name, const std::string& contents)
    {
        std::ofstream(m_folder / name, std::ios::binary) << contents;
    }
    std::string folder() const { return m_folder.string(); }

private:
    fs::path m_folder;
};

TEST_F(BundleTest, InfoValuesComeFromTheInfoPlist)
{
    fs::copy_file(TARMO_PLATFORM_FIXTURES "/Info.plist", fs::path(folder()) / "Info.plist");
    platform::Bundle bundle(folder());
    EXPECT_EQ(bundle.bundlePath(), folder());
    EXPECT_EQ(bundle.resourcePath(), folder());
    EXPECT_EQ(bundle.executableName(), "Tarmo");
    ASSERT_NE(bundle.infoValue("CFBundleIdentifier"), nullptr);
    EXPECT_EQ(*bundle.infoValue("CFBundleIdentifier")->asString(), "com.example.tarmo.TestApp");
    EXPECT_EQ(bundle.infoValue("CTAutoOrients")->asBoolean(), true);
    EXPECT_EQ(bundle.infoValue("UIStatusBarHidden")->asBoolean(), false);
    EXPECT_EQ(bundle.infoValue("CTMaxSWFMajorVersion")->asInteger(), 11);
    EXPECT_EQ(bundle.infoValue("UISupportedInterfaceOrientations")->asArray()->size(), 2u);
    EXPECT_EQ(bundle.infoValue("CTRenderMode"), nullptr);
}

TEST_F(BundleTest, AMalformedOrMissingInfoPlistReadsAsEmpty)
{
    for (const char* contents : {"", "<plist><dict><key>K</key><string>v</str", "<plist><array/></plist>"}) {
        write("Info.plist", contents);
        platform::Bundle bundle(folder());
        ASSERT_NE(bundle.infoDictionary().asDictionary(), nullptr) << contents;
        EXPECT_TRUE(bundle.infoDictionary().asDictionary()->empty()) << contents;
        EXPECT_EQ(bundle.infoValue("K"), nullptr) << contents;
    }
    fs::remove(fs::path(folder()) / "Info.plist");
    platform::Bundle bundle(folder());
    EXPECT_TRUE(bundle.infoDictionary().asDictionary()->empty());
    // Without CFBundleExecutable the running executable names itself.
    EXPECT_EQ(bundle.executableName(), platform::lastComponent(platform::executablePath()));
}

TEST_F(BundleTest, PathForResourceJoinsOnlyPlainNames)
{
    write("Default.png", "x");
    write("notes", "x");
    fs::create_directories(fs::path(folder()) / "sub");
    write("sub/inner.png", "x");
    platform::Bundle bundle(folder());
    struct Case {
        const char* name;
        const char* type;
        bool found;
    };
    const Case cases[] = {
        {"Default", "png", true}, {"notes", "", true},     {"Default", "jpg", false}, {"../x", "", false},
        {"..", "", false},        {"sub/inner", "png", false}, {"sub", "", false},     {"", "png", false},
        {"Default", "/png", false},
    };
    for (const Case& c : cases) {
        const auto path = bundle.pathForResource(c.name, c.type);
        EXPECT_EQ(path.has_value(), c.found) << c.name << "." << c.type;
        if (path) {
            EXPECT_EQ(*path, folder() + "/" + c.name + (*c.type ? std::string(".") + c.type : ""));
        }
    }
}

TEST_F(BundleTest, TheMainBundleFollowsItsPath)
{
    const std::string original = platform::Bundle::main().bundlePath();
    EXPECT_EQ(original, platform::directoryOf(platform::executablePath()));
    write("Info.plist", "<plist><dict><key>CFBundleExecutable</key><string>Other</string></dict></plist>");
    platform::Bundle::setMainBundlePath(folder());
    EXPECT_EQ(platform::Bundle::main().executableName(), "Other");
    platform::Bundle::setMainBundlePath(original);
    EXPECT_NE(platform::Bundle::main().bundlePath(), folder());
}

TEST(UserDefaultsTest, ReadsBooleansAndStringsFromTheNamedFile)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setFile(TARMO_PLATFORM_FIXTURES "/Defaults.plist");
    EXPECT_TRUE(defaults.boolForKey("VLIsCoreSurfaceEnabled"));
    EXPECT_TRUE(defaults.boolForKey("VLIsAccelerometerMuted"));
    EXPECT_FALSE(defaults.boolForKey("Zero"));
    EXPECT_FALSE(defaults.boolForKey("Missing"));
    EXPECT_EQ(defaults.stringForKey("Name"), "a <raw> name");
    EXPECT_EQ(defaults.stringForKey("Zero"), std::nullopt);

    defaults.setFile(TARMO_PLATFORM_FIXTURES "/absent.plist");
    EXPECT_FALSE(defaults.boolForKey("VLIsCoreSurfaceEnabled"));
    EXPECT_EQ(defaults.stringForKey("Name"), std::nullopt);
    defaults.setFile("");
}

} // namespace
