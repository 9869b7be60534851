// The profiler of players the globals make, read back from its recorder and from the
// files it delivers: id widths and definitions, the movie announcements, section
// switching by delivery mode, each hook's record, the chunks, profiling off, and two
// threads writing at once.
#include "GlobalsTestSupport.h"
#include "ProfileRecords.h"

#include "player/host/PlayerEntry.h"
#include "player/host/Profiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vello;
using test::ProfileReader;
using test::ProfileRecord;

class ProfilerTest : public test::GlobalsTest {
protected:
    ~ProfilerTest() override { dropPlayer(); }

    // A player of globals whose profiling switches are these.
    Profiler& makeProfiler(bool enabled, bool fileOnlySections = true)
    {
        dropPlayer();
        makeGlobals();
        m_globals->profilerEnabled = enabled;
        m_globals->profileFileOnlyASSections = fileOnlySections;
        m_player = m_globals->createPlayer(nullptr);
        EXPECT_NE(m_player, nullptr);
        EXPECT_TRUE(m_player->services().m_profiler);
        return *m_player->services().m_profiler.get();
    }
    void dropPlayer()
    {
        if (CorePlayer* player = std::exchange(m_player, nullptr)) {
            player->shutdown();
            CorePlayer::destroy(player);
        }
    }
    // Runs `work` inside the player's entry (the hooks that intern strings need it).
    void entered(const std::function<void()>& work) { EXPECT_TRUE(runPlayerEntry(m_player, [&] { work(); })); }

    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        m_player->scriptNames().makeName(atom, text);
        return atom;
    }

    static std::vector<ProfileRecord> held(const Profiler& profiler)
    {
        std::vector<ProfileRecord> records;
        ProfileReader reader(profiler.recorder().data(), profiler.recorder().count());
        EXPECT_TRUE(reader.readRecords(records)) << reader.error;
        return records;
    }
    static std::vector<uint8_t> tags(const std::vector<ProfileRecord>& records)
    {
        std::vector<uint8_t> out;
        for (const ProfileRecord& record : records)
            out.push_back(record.tag);
        return out;
    }

    // The profile files of the log directory.
    std::vector<std::filesystem::path> profileFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(logs())) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("velloprof_", 0) == 0 && file.size() > 14 && file.substr(file.size() - 4) == ".dat")
                files.push_back(entry.path());
        }
        return files;
    }

    CorePlayer* m_player = nullptr;
};

TEST_F(ProfilerTest, IdsAndValuesTakeTheFewestBytesThatHoldThem)
{
    const struct {
        uint32_t value;
        int width;
    } rows[] = {{0, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 3}, {0xFFFFFF, 3}, {0x1000000, 4}, {UINT32_MAX, 4}};
    for (const auto& row : rows)
        EXPECT_EQ(Profiler::byteWidth(row.value), row.width) << row.value;
}

TEST_F(ProfilerTest, EachStringIsDefinedOnceAndTheDefinitionOf256TakesTwoIdBytes)
{
    Profiler& profiler = makeProfiler(true);
    entered([&] {
        for (int i = 0; i <= 256; ++i)
            profiler.recordString(("s" + std::to_string(i)).c_str());
        profiler.recordString("s255");
    });
    const std::vector<ProfileRecord> records = held(profiler);
    ASSERT_EQ(records.size(), 2u * 257 + 1);
    // A definition, then the use.
    const ProfileRecord& define255 = records[2 * 255];
    EXPECT_EQ(define255.tag, 61);
    EXPECT_EQ(define255.id, 255u);
    EXPECT_EQ(define255.text, "s255");
    EXPECT_EQ(records[2 * 255 + 1].tag, 51);
    const ProfileRecord& define256 = records[2 * 256];
    EXPECT_EQ(define256.tag, 62);
    EXPECT_EQ(define256.id, 256u);
    EXPECT_EQ(define256.text, "s256");
    EXPECT_EQ(records[2 * 256 + 1].tag, 52);
    EXPECT_EQ(records[2 * 256 + 1].id, 256u);
    // Again: no second definition.
    EXPECT_EQ(records.back().tag, 51);
    EXPECT_EQ(records.back().id, 255u);
}

TEST_F(ProfilerTest, EveryHookWritesItsRecord)
{
    Profiler& profiler = makeProfiler(true);
    entered([&] {
        // Ids up to 200 are taken, so the next two take two-byte UTF-8 forms.
        for (int i = 0; i < 200; ++i)
            profiler.recordString(("n" + std::to_string(i)).c_str());
        profiler.recordFunctionEnter(1000, name("f"), name("f.as"));
        profiler.recordFunctionExit(1001);
        profiler.recordCatch(1002, name("f"), name("n7"));
        profiler.recordLine(1003, 70000);
        profiler.recordEvent77(1004);
        profiler.recordEvent78(1005);
        profiler.recordValue79(1006, 0xDEADBEEF);
        const uint8_t swf[] = {'F', 'W', 'S', 10};
        profiler.recordSwf("m.swf", swf, int32_t(sizeof swf));
    });
    std::vector<ProfileRecord> records = held(profiler);
    ASSERT_GT(records.size(), 400u);
    records.erase(records.begin(), records.begin() + 400);
    ASSERT_EQ(tags(records), (std::vector<uint8_t>{61, 61, 49, 50, 80, 57, 77, 78, 79, 61, 65}));
    const struct {
        size_t index;
        uint64_t time;
        uint32_t id;
        uint32_t fileId;
    } fields[] = {{2, 1000, 200, 201}, {3, 1001, 0, 0}, {4, 1002, 200, 7}, {5, 1003, 70000, 0},
                  {6, 1004, 0, 0},     {7, 1005, 0, 0}, {8, 1006, 0xDEADBEEF, 0}};
    for (const auto& field : fields) {
        const ProfileRecord& record = records[field.index];
        EXPECT_EQ(record.time, field.time) << int(record.tag);
        EXPECT_EQ(record.id, field.id) << int(record.tag);
        EXPECT_EQ(record.fileId, field.fileId) << int(record.tag);
    }
    EXPECT_EQ(records[10].id, 202u);
    EXPECT_EQ(records[10].bytes, (std::vector<uint8_t>{'F', 'W', 'S', 10}));
    EXPECT_TRUE(profiler.sentSwf());
}

TEST_F(ProfilerTest, ThePlayersRecorderIsTheOneItsCoresProfilersFeed)
{
    for (bool enabled : {false, true}) {
        Profiler& profiler = makeProfiler(enabled);
        ProfileRecorder* recorder = m_player->profileRecorder();
        EXPECT_EQ(recorder, &profiler) << enabled;
        EXPECT_EQ(recorder->profilingDataWanted(), enabled);
        // Through the interface the records are the recorder's own.
        entered([&] {
            recorder->recordFunctionEnter(3, name("a::C"), name("m"));
            recorder->recordFunctionExit(4);
            recorder->recordCatch(5, name("a::C"), name("m"));
        });
        std::vector<uint8_t> expected;
        if (enabled)
            expected = {61, 61, 49, 50, 80};
        EXPECT_EQ(tags(held(profiler)), expected) << enabled;
    }
}

TEST_F(ProfilerTest, TheSameMovieAnnouncedTwiceInARowWritesOneRecord)
{
    Profiler& profiler = makeProfiler(true);
    entered([&] {
        std::string url = "http://a.example/a.swf";
        profiler.recordUrl(url.c_str());
        // The same text in another buffer, the first one changed meanwhile.
        const std::string again = url;
        url[0] = 'X';
        profiler.recordUrl(again.c_str());
        profiler.recordUrl("http://a.example/b.swf");
        profiler.recordUrl(again.c_str());
    });
    const std::vector<ProfileRecord> records = held(profiler);
    EXPECT_EQ(tags(records), (std::vector<uint8_t>{61, 69, 61, 69, 69}));
    EXPECT_EQ(records[1].id, 0u);
    EXPECT_EQ(records[3].id, 1u);
    EXPECT_EQ(records[4].id, 0u);
}

TEST_F(ProfilerTest, SectionsSwitchOnlyInFileModeWithFileOnlySections)
{
    const struct {
        bool enabled;
        bool fileOnly;
        bool allowed;
        bool startsOn;
    } rows[] = {{false, true, false, true}, {true, false, false, true}, {true, true, true, false}};
    for (const auto& row : rows) {
        Profiler& profiler = makeProfiler(row.enabled, row.fileOnly);
        EXPECT_EQ(profiler.profileSwitch(), row.startsOn) << row.enabled << row.fileOnly;
        profiler.setProfileSwitch(true, 5);
        profiler.setProfileSwitch(false, 6);
        EXPECT_EQ(profiler.setSectionSwitch(true), row.allowed) << row.enabled << row.fileOnly;
        EXPECT_EQ(profiler.profileSwitch(), row.allowed || row.startsOn) << row.enabled << row.fileOnly;
        const std::vector<ProfileRecord> records = held(profiler);
        EXPECT_EQ(tags(records), (row.allowed ? std::vector<uint8_t>{59, 60} : std::vector<uint8_t>{}))
            << row.enabled << row.fileOnly;
        if (row.allowed) {
            EXPECT_EQ(records[1].time, 6u);
        }
    }
}

TEST_F(ProfilerTest, AForcedFlushDeliversOneChunkToTheLogDirectory)
{
    Profiler& profiler = makeProfiler(true);
    profiler.flush(true);
    EXPECT_TRUE(profileFiles().empty()) << "nothing held, nothing delivered";
    profiler.recordEvent77(3);
    profiler.recordValue79(4, 9);
    const std::vector<uint8_t> bytes(profiler.recorder().data(), profiler.recorder().data() + profiler.recorder().count());
    profiler.flush(false);
    EXPECT_EQ(profiler.recorder().count(), bytes.size()) << "below a chunk, and not forced";
    profiler.flush(true);
    EXPECT_EQ(profiler.recorder().count(), 0u);
    profiler.stop();
    const std::vector<std::filesystem::path> files = profileFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::optional<std::string> contents = fileContents(files[0]);
    ASSERT_TRUE(contents);
    const auto size = uint8_t(bytes.size());
    std::vector<uint8_t> expected = {size, 0, 0, 0, 27, 0, 0, 0};
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(std::vector<uint8_t>(contents->begin(), contents->end()), expected);
    // The stamp is the wall clock's milliseconds, a whole number.
    const std::string stamp = files[0].filename().string().substr(10);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), stamp.size() - 4) << stamp;
}

TEST_F(ProfilerTest, WithProfilingOffNothingIsKeptAndNoFileIsMade)
{
    Profiler& profiler = makeProfiler(false);
    EXPECT_EQ(profiler.deliveryMode(), Profiler::kDeliveryNone);
    entered([&] {
        profiler.markPlayStart();
        profiler.markFrameStart();
        profiler.recordString("s");
        profiler.recordFunctionEnter(1, name("f"), name("g"));
        profiler.recordUrl("a.swf");
        profiler.recordValue79(2, 3);
    });
    EXPECT_EQ(profiler.recorder().count(), 0u);
    profiler.flush(true);
    profiler.stop();
    EXPECT_TRUE(profileFiles().empty());
}

TEST_F(ProfilerTest, TwoThreadsWritingAtOnceNeverInterleaveTheirRecords)
{
    Profiler& profiler = makeProfiler(true);
    constexpr uint32_t kRecords = 20000;
    std::thread values([&] {
        for (uint32_t i = 0; i < kRecords; ++i)
            profiler.recordValue79(i, 0xA5A5A5A5);
    });
    std::thread lines([&] {
        for (uint32_t i = 0; i < kRecords; ++i)
            profiler.recordLine(i, 0x123456);
    });
    values.join();
    lines.join();
    const std::vector<ProfileRecord> records = held(profiler);
    ASSERT_EQ(records.size(), 2u * kRecords);
    uint64_t nextValue = 0;
    uint64_t nextLine = 0;
    for (const ProfileRecord& record : records) {
        if (record.tag == 79) {
            ASSERT_EQ(record.id, 0xA5A5A5A5u);
            ASSERT_EQ(record.time, nextValue++);
        } else {
            ASSERT_EQ(record.tag, 57);
            ASSERT_EQ(record.id, 0x123456u);
            ASSERT_EQ(record.time, nextLine++);
        }
    }
}

} // namespace
