// A movie plays headless: the Linux host, on the headless backend's virtual clock, plays
// the looping sprite movie for five simulated seconds through the platform frame timer;
// the stage's display list after every frame matches its golden file, run after run.
#include "GlobalsTestSupport.h"
#include "ProfileRecords.h"

#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "render/software/RRaster.h"
#include "player/display/DisplayTreeDump.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"

#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <array>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace vello;

// Where the run starts on the virtual clock, and how long it plays.
constexpr uint64_t kStartNanoseconds = 100'000'000'000;
constexpr uint64_t kRunNanoseconds = 5'000'000'000;

// The Linux host, writing down the stage after every frame: the time, the frames of the
// root and of the sprite, and the tree with each node numbered by its placement serial in
// the order the run first met it.
class DumpingPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;

    void frameAdvancedHook() override
    {
        ++frames;
        if (wholeStage && mainDisplayList())
            mainDisplayList()->invalidateStage();
        if (processors && mainDisplayList() && mainDisplayList()->stageRaster)
            mainDisplayList()->stageRaster->m_processors = processors;
        const SObject* root = mainDisplayList() ? mainDisplayList()->root.value() : nullptr;
        dumps += "frame " + std::to_string(frames) + " at "
            + std::to_string(Gelmo::timerMilliseconds64() - startMilliseconds) + " ms, timeline frames"
            + timelineFrames(root) + "\n";
        dumps += dumpDisplayTree(root, [this](const SObject* node) {
            return m_numbers.emplace(node->serial, unsigned(m_numbers.size() + 1)).first->second;
        });
    }

    // The current frame of every timeline the tree shows, in tree order.
    static std::string timelineFrames(const SObject* node)
    {
        std::string frames;
        for (; node; node = node->nextSibling.value()) {
            const auto* timeline = static_cast<const ScriptThread*>(node->timeline.value());
            if (timeline && timeline->rootObject == node)
                frames += " " + std::to_string(timeline->curFrame);
            frames += timelineFrames(node->firstChild.value());
        }
        return frames;
    }

    uint64_t startMilliseconds = 0;
    int frames = 0;
    // Every frame is drawn whole rather than by its dirty rectangles.
    bool wholeStage = false;
    // The stage raster paints in bands for this many processors (0: the machine's).
    int processors = 0;
    std::string dumps;

private:
    std::map<uint32_t, unsigned> m_numbers;
};

// What one run makes and keeps beyond the application's life.
struct HeadlessRun {
    CTGlobals* globals = nullptr;
    DumpingPlayer* player = nullptr;
    bool wholeStage = false;
    // The stage is shown in a view, whose frames the backend presents.
    bool withView = false;
    int processors = 0;
};

// Starts the player when the application has launched.
class PlayingDelegate final : public platform::ApplicationDelegate {
public:
    explicit PlayingDelegate(HeadlessRun& run)
        : m_run(run)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        // The player's millisecond clock starts over on the virtual one.
        Gelmo::setTimerSource(nullptr);
        DumpingPlayer* player = static_cast<DumpingPlayer*>(m_run.globals->createPlayer(nullptr));
        m_run.player = player;
        player->wholeStage = m_run.wholeStage;
        player->processors = m_run.processors;
        if (m_run.wholeStage || m_run.withView)
            player->attachStageView();
        player->startMilliseconds = Gelmo::timerMilliseconds64();
        player->playMovie(vello::LinuxPlayer::initialContentUrl().c_str(), swftest::readFile(TARMO_SPRITE_LOOP_MOVIE));
        return true;
    }

private:
    HeadlessRun& m_run;
};

class HeadlessPlayTest : public test::GlobalsTest {
protected:
    // One run from a fresh globals object: the dumps of every frame.
    // With `presented`, the stage is shown and each presented frame's number and checksum
    // land there; `firstPixel` takes the colour of the first frame's pixel (2, 2).
    std::string playHeadless(bool wholeStage = false, std::vector<std::string>* presented = nullptr,
                             std::array<uint8_t, 4>* firstPixel = nullptr, int processors = 0)
    {
        HeadlessRun run;
        run.processors = processors;
        run.wholeStage = wholeStage;
        run.withView = presented != nullptr;
        CTGlobals& globals = makeGlobals();
        globals.profilerEnabled = m_profiling;
        globals.profileRenderer = m_profiling;
        run.globals = &globals;
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new DumpingPlayer(&owner, gc, false);
        };
        platform::HeadlessConfig config;
        config.log = [](const std::string&) {};
        config.framePresented = [presented, firstPixel](uint64_t frame, const platform::Image* image, uint32_t checksum) {
            if (presented && presented->empty() && firstPixel && image)
                *firstPixel = image->rgbaAt(2, 2);
            if (presented)
                presented->push_back(std::to_string(frame) + " " + std::to_string(checksum));
        };
        platform::InputScript script;
        script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        const int code = platform::applicationMain(0, nullptr, backend, nullptr, [&run](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
            return std::make_unique<PlayingDelegate>(run);
        });
        EXPECT_EQ(code, 0);
        Gelmo::setTimerSource(nullptr);
        if (!run.player)
            return {};
        std::string dumps = run.player->dumps;
        m_framesPlayed = run.player->frames;
        run.player->shutdown();
        CorePlayer::destroy(run.player);
        m_globals.reset();
        return dumps;
    }

    // Compares `text` with the golden file; TARMO_UPDATE_GOLDEN=1 writes it.
    static void expectGolden(const std::string& path, const std::string& text)
    {
        if (std::getenv("TARMO_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        const swftest::Bytes expected = swftest::readFile(path);
        EXPECT_EQ(std::string(expected.begin(), expected.end()), text) << path;
    }

    // The profile files the runs left in the log directory.
    std::vector<std::string> profileFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(logs())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("velloprof_", 0) == 0 && name.size() > 14 && name.substr(name.size() - 4) == ".dat")
                files.push_back(entry.path().string());
        }
        return files;
    }

    // The globals of the next runs ask for profiling, with the renderer's marks.
    bool m_profiling = false;
    int m_framesPlayed = 0;
};

TEST_F(HeadlessPlayTest, TheSpriteLoopPlaysFiveSecondsTheSameEveryRun)
{
    const std::string first = playHeadless();
    // Twelve frames a second: the first frame due one period after the movie started.
    EXPECT_NE(first.find("frame 59 at"), std::string::npos);
    EXPECT_EQ(first.find("frame 61 at"), std::string::npos);
    // The first tick shows the frame the intake built; the timelines move from the second.
    EXPECT_EQ(first.rfind("frame 1 at 83 ms, timeline frames 0 0\n", 0), 0u);
    expectGolden(TARMO_HOST_GOLDEN_DIR "/headless-sprite-loop.txt", first);
    EXPECT_EQ(playHeadless(), first) << "run after run";
}

TEST_F(HeadlessPlayTest, TheDirtyRectanglesAWholeDrawingAndOneOrFourBandsGiveTheSameFrames)
{
    std::vector<std::string> dirty;
    std::vector<std::string> whole;
    std::array<uint8_t, 4> corner{};
    playHeadless(false, &dirty, &corner);
    playHeadless(true, &whole);
    ASSERT_GE(dirty.size(), 50u);
    EXPECT_EQ(dirty, whole);
    // The sprite's red box covers the stage's top left corner.
    EXPECT_EQ(corner, (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Painted in bands for one processor or for four, the frames are the same.
    std::vector<std::string> oneBand;
    std::vector<std::string> fourBands;
    playHeadless(true, &oneBand, nullptr, 1);
    playHeadless(true, &fourBands, nullptr, 4);
    EXPECT_EQ(oneBand, whole);
    EXPECT_EQ(fourBands, whole);
}

TEST_F(HeadlessPlayTest, AProfiledRunLeavesOneProfileOfItsFramesAndRenders)
{
    playHeadless();
    EXPECT_TRUE(profileFiles().empty()) << "profiling off";

    m_profiling = true;
    std::vector<std::string> presented;
    playHeadless(false, &presented);
    const std::vector<std::string> files = profileFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::optional<std::string> contents = fileContents(files[0]);
    ASSERT_TRUE(contents);
    std::vector<test::ProfileRecord> records;
    test::ProfileReader reader(reinterpret_cast<const uint8_t*>(contents->data()), contents->size());
    int chunks = 0;
    ASSERT_TRUE(reader.readChunks(records, &chunks)) << reader.error;
    EXPECT_GE(chunks, 1);

    // Every tick is a play (39 ... 40); a played frame advances within it (41, 42), and
    // every display update renders within 75 and 76.
    std::map<uint8_t, int> counts;
    std::string order;
    uint64_t lastTime = 0;
    for (const test::ProfileRecord& record : records) {
        ++counts[record.tag];
        if (record.tag >= 39 && record.tag <= 42)
            order += char('0' + record.tag - 39);
        if (record.tag == 39 || record.tag == 40 || record.tag == 41 || record.tag == 42 || record.tag == 75
            || record.tag == 76) {
            EXPECT_GE(record.time, lastTime) << "times never go back";
            lastTime = record.time;
        }
    }
    ASSERT_GE(m_framesPlayed, 50);
    EXPECT_EQ(counts[41], m_framesPlayed);
    EXPECT_EQ(counts[42], m_framesPlayed);
    EXPECT_EQ(counts[39], counts[40]);
    EXPECT_GE(counts[39], m_framesPlayed);
    // In the marks' order: 0 for 39, 1 for 40, 2 for 41, 3 for 42.
    for (size_t at = order.find('2'); at != std::string::npos; at = order.find('2', at + 1))
        EXPECT_EQ(at >= 1 ? order.substr(at - 1, 4) : order, "0231") << at;
    // Every played frame's display update renders, but the first, which the view's
    // client skips.
    EXPECT_EQ(counts[75], m_framesPlayed - 1);
    EXPECT_EQ(counts[76], counts[75]);
    EXPECT_FALSE(presented.empty());
    // The movie itself, once.
    EXPECT_EQ(counts[65], 1);
}

} // namespace
