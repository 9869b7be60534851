#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Sets an environment variable for the life of a scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(PathsTest, HomeAndTildeExpansion)
{
    ScopedVariable home("HOME", "/home/player");
    EXPECT_EQ(platform::homeDirectory(), "/home/player");
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"~", "/home/player"},
        {"~/Documents/a.txt", "/home/player/Documents/a.txt"},
        {"/abs/~", "/abs/~"},
        {"rel/~x", "rel/~x"},
        {"~no-such-user-here/x", "~no-such-user-here/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::expandTilde(c.path), c.expected) << c.path;
}

TEST(PathsTest, ApplicationSupportFollowsXdgDataHome)
{
    ScopedVariable home("HOME", "/home/player");
    {
        ScopedVariable data("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(platform::applicationSupportDirectory(), "/data/home");
    }
    {
        ScopedVariable relative("XDG_DATA_HOME", "relative");
        EXPECT_EQ(platform::applicationSupportDirectory(), "/home/player/.local/share");
    }
    ScopedVariable unset("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform::applicationSupportDirectory(), "/home/player/.local/share");
}

TEST(PathsTest, ProcessPlacesAndPathParts)
{
    EXPECT_EQ(platform::lastComponent(platform::executablePath()), "platform_tests");
    EXPECT_TRUE(platform::currentDirectory().starts_with('/'));
    EXPECT_EQ(platform::directoryOf("/a/b/c"), "/a/b");
    EXPECT_EQ(platform::directoryOf("/c"), "/");
    EXPECT_EQ(platform::directoryOf("c"), ".");
    EXPECT_EQ(platform::lastComponent("/a/b/c"), "c");
}

} // namespace

TEST(PathsTest, PicturesFollowTheUserDirsFileWithHomeFallback)
{
    std::string config = testing::TempDir() + "paths-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(config.data()), nullptr);
    ScopedVariable home("HOME", "/home/player");
    ScopedVariable xdg("XDG_CONFIG_HOME", config.c_str());
    const std::string dirs = config + "/user-dirs.dirs";
    struct Case {
        const char* name;
        const char* file; // null: no file
        const char* expected;
    };
    const Case cases[] = {
        {"no file", nullptr, "/home/player/Pictures"},
        {"under home", "# made by hand\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "/home/player/Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
        {"relative", "XDG_PICTURES_DIR=\"photos\"\n", "/home/player/Pictures"},
        {"unquoted", "XDG_PICTURES_DIR=$HOME/Bilder\n", "/home/player/Pictures"},
    };
    for (const Case& c : cases) {
        std::remove(dirs.c_str());
        if (c.file) {
            std::FILE* out = std::fopen(dirs.c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs(c.file, out);
            std::fclose(out);
        }
        EXPECT_EQ(platform::picturesDirectory(), c.expected) << c.name;
    }
    EXPECT_EQ(platform::albumDirectory(), "/home/player/Pictures/Tarmo");
    std::remove(dirs.c_str());
    rmdir(config.c_str());
}
