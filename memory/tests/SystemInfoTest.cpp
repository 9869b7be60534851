#include "platform/SystemInfo.h"

#include "platform/Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

TEST(SystemInfo, ReportedCountsAreMadeSafe)
{
    struct Case {
        long reported;
        int cpus;
        size_t pageSize;
    };
    const Case cases[] = {
        {-1, 1, 4096},
        {0, 1, 4096},
        {1, 1, 1},
        {2, 2, 2},
        {32, 32, 32},
        {16384, 16384, 16384},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::cpuCountFromReported(c.reported), c.cpus) << "reported " << c.reported;
        EXPECT_EQ(platform::pageSizeFromReported(c.reported), c.pageSize) << "reported " << c.reported;
    }
}

TEST(SystemInfo, TheProcessorCountIsThatOfTheProcessorsTheProcessMayRunOn)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int whole = platform::cpuCount();
    EXPECT_EQ(whole, std::min<int>(CPU_COUNT(&saved), int(sysconf(_SC_NPROCESSORS_ONLN))));
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platform::cpuCount(), 1) << "pinned to one processor";
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(platform::cpuCount(), whole);
}

TEST(SystemInfo, MachineAnswersAreUsable)
{
    EXPECT_GE(platform::cpuCount(), 1);
    size_t pageSize = platform::systemPageSize();
    EXPECT_GE(pageSize, 4096u);
    EXPECT_EQ(pageSize & (pageSize - 1), 0u) << pageSize;
    EXPECT_GT(platform::residentPageCount(), 0u);
}

TEST(SystemInfo, StatmRecordGivesItsSecondField)
{
    struct Case {
        const char* record;
        size_t pages;
    };
    const Case cases[] = {
        {"1234 567 89 10 0 200 0\n", 567},
        {"1 0 0 0 0 0 0", 0},
        {"1234", 0},
        {"1234 ", 0},
        {"1234 x", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::residentPagesFromStatm(c.record), c.pages) << '"' << c.record << '"';
    }
}

TEST(SystemInfo, SmapsRollupGivesItsPrivatePages)
{
    struct Case {
        const char* record;
        size_t pageSize;
        size_t pages;
    };
    const Case cases[] = {
        {"55d0-7ffe ---p 00000000 00:00 0 [rollup]\nRss: 9000 kB\nPrivate_Clean: 40 kB\n"
         "Private_Dirty:      1200 kB\nShared_Clean: 8 kB\n",
         4096, 310},
        {"Private_Dirty: 16 kB\nPrivate_Clean: 16 kB", 16384, 2},
        {"Private_Clean: x kB\nPrivate_Dirty: 8 kB\n", 4096, 2},
        {"Rss: 100 kB\n", 4096, 0},
        {"Private_Clean: 8 kB\n", 0, 0},
        {"", 4096, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::privatePagesFromSmapsRollup(c.record, c.pageSize), c.pages) << '"' << c.record << '"';
    EXPECT_GT(platform::privateResidentPageCount(), 0u) << "this process holds private pages";
}

TEST(SystemInfo, TheMachinesDescriptionIsWhatUnameNames)
{
    utsname machine{};
    ASSERT_EQ(uname(&machine), 0);
    const platform::DeviceConfig config = platform::DeviceConfig::fromMachine();
    EXPECT_EQ(config.systemName, machine.sysname);
    EXPECT_EQ(config.systemVersion, machine.release);
    EXPECT_EQ(config.model, machine.machine) << "the model stands for the hardware word";
    EXPECT_EQ(config.idiom, 0);
}

class MountedVolumes : public testing::Test {
protected:
    void SetUp() override
    {
        m_directory = std::filesystem::temp_directory_path()
                      / ("tarmo-volumes-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_directory / "Macintosh HD");
        std::filesystem::create_directories(m_directory / ".hidden");
        std::ofstream(m_directory / "Backup");
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    std::string directory() const { return m_directory.string() + "/"; }

    std::filesystem::path m_directory;
};

TEST_F(MountedVolumes, TextMustBeginWithAVisibleEntryName)
{
    struct Case {
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"Macintosh HD", true},
        {"macintosh hd:/Users/x", true},
        {"MACINTOSH HD/", true},
        {"Backup", true},
        {"backupfile", true},
        {"Macintosh", false},
        {"Back", false},
        {".hidden/x", false},
        {".", false},
        {"..", false},
        {"", false},
        {"x:Backup", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::mountedVolumePrefix(c.text, directory().c_str()), c.matches) << c.text;
    }
}

TEST_F(MountedVolumes, DirectoryIsReadOnEveryCall)
{
    EXPECT_FALSE(platform::mountedVolumePrefix("Card", directory().c_str()));
    std::filesystem::create_directories(m_directory / "Card");
    EXPECT_TRUE(platform::mountedVolumePrefix("Card", directory().c_str()));
}

TEST_F(MountedVolumes, MissingDirectoryMatchesNothing)
{
    std::string missing = directory() + "no-such-directory/";
    EXPECT_FALSE(platform::mountedVolumePrefix("Macintosh HD", missing.c_str()));
}

TEST(SystemInfo, EnvironmentVariableTellsUnsetFromEmpty)
{
    setenv("TARMO_TEST_SET", "value", 1);
    setenv("TARMO_TEST_EMPTY", "", 1);
    unsetenv("TARMO_TEST_UNSET");
    EXPECT_EQ(platform::environmentVariable("TARMO_TEST_SET"), "value");
    EXPECT_EQ(platform::environmentVariable("TARMO_TEST_EMPTY"), "");
    EXPECT_EQ(platform::environmentVariable("TARMO_TEST_UNSET"), std::nullopt);
}

}
