#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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
