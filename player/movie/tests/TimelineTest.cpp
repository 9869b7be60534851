// Timelines brought to a frame: the result codes of frame building, the root object,
// seeking backwards and forwards, the per-tick advance with looping, play, and the
// action blocks of one frame run without moving the playhead.

#include "player/movie/tests/TimelineFixture.h"

#include "player/display/SObject.h"

#include "memory/SystemAlloc.h"
#include "vm/core/CompatibilityFlags.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace vello {
namespace {

using test::Bytes;

// The first action byte of the blocks of each frame of the sprite-loop movie.
constexpr uint8_t kFrame0 = 0xa0;
constexpr uint8_t kFrame1 = 0xa1;
constexpr uint8_t kFrame2 = 0xa2;
constexpr uint8_t kFrame2Second = 0xb2;
constexpr uint8_t kFrame4 = 0xa4;

// A movie of `frames` frames, each with nothing but its ShowFrame.
Bytes emptyFrames(int frames)
{
    swfgen::Movie movie;
    movie.version = 10;
    for (int i = 0; i < frames; ++i)
        movie.timeline.showFrame();
    return movie.build();
}

class TimelineTest : public test::TimelineFixture {
protected:
    ScriptPlayer* spriteLoop() { return loadFile(TARMO_SPRITE_LOOP_MOVIE); }
    // Sees each StartSound the tag loop reaches outside the frames a seek catches up.
    class SoundStartHost : public test::RecordingIntakeHost {
    public:
        void tagDispatched(ScriptThread& timeline, int32_t code) override
        {
            if (code == 15 && !(timeline.flags & ScriptThread::kCatchingUp) && onStart)
                onStart();
        }
        std::function<void()> onStart;
    };
    void forget()
    {
        player().actions()->clear();
    }
};

TEST_F(TimelineTest, BuildFrameAnswersItsResultCodes)
{
    swfgen::Movie malformed;
    malformed.version = 10;
    malformed.timeline.showFrame();
    swfgen::Tag broken = swfgen::rawTag(9, {}, true);
    broken.declaredLength = 0x80000000u;
    malformed.timeline.add(std::move(broken));
    malformed.timeline.showFrame();
    const Bytes malformedBytes = malformed.build();

    struct Row {
        const char* name;
        std::function<ScriptThread*()> timeline;
        int32_t target;
        int32_t expected;
    };
    const Row rows[] = {
        {"the target frame reached", [&] { return spriteLoop(); }, 1, 0},
        {"the end of the timeline", [&] { return spriteLoop(); }, 9, ScriptThread::kEndAlreadyReached},
        {"no header yet",
         [&] { return keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player())); },
         0, ScriptThread::kWait},
        {"a long length with its top bit set", [&] { return load(malformedBytes); }, 3, ScriptThread::kInvalidHeader},
        {"the root placement refused: its depth is taken",
         [&] {
             ScriptPlayer* movie = spriteLoop();
             SObject* occupant = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
             occupant->parent = movie->display->root.value();
             movie->display->root->firstChild = occupant;
             return movie;
         },
         0, ScriptThread::kNoRootObject},
        {"no player",
         [&] { return keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer()); },
         0, ScriptThread::kNoPlayer},
        {"a sticky load state",
         [&] {
             ScriptPlayer* movie = spriteLoop();
             movie->loadState = ScriptPlayer::kCorruptBody;
             return movie;
         },
         0, ScriptPlayer::kCorruptBody},
    };
    for (const Row& row : rows) {
        ScriptThread* timeline = row.timeline();
        host.invalidData = false;
        EXPECT_EQ(timeline->buildFrame(row.target), row.expected) << row.name;
    }
}

TEST_F(TimelineTest, PendingHostActionsWaitWithoutStoppingTheTimeline)
{
    ScriptPlayer* movie = spriteLoop();
    player().hostPending = true;
    EXPECT_EQ(movie->buildFrame(0), ScriptThread::kWait);
    EXPECT_EQ(movie->loadState, 0);
    player().hostPending = false;
    EXPECT_EQ(movie->buildFrame(0), 0);
    EXPECT_EQ(movie->curFrame, 0);
}

TEST_F(TimelineTest, TheRootObjectIsPlacedOnceAndBoundToItsTimeline)
{
    ScriptPlayer* movie = spriteLoop();
    movie->depth = 3;
    ASSERT_EQ(movie->buildFrame(0), 0);
    ASSERT_EQ(movie->buildFrame(1), 0);
    SObject* const node = rootOf(movie);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->character, nullptr);
    EXPECT_EQ(node->character->id, ScriptThread::kRootCharacterId);
    EXPECT_EQ(node->characterType, int32_t(CharacterType::Reserved98));
    EXPECT_EQ(node->depth, 3);
    EXPECT_TRUE(node->name.isUndefined());
    EXPECT_EQ(node->parent.value(), movie->display->root.value());
    EXPECT_EQ(node->timeline.value(), movie);
    EXPECT_TRUE(movie->flags & ScriptThread::kRootCreated);
    EXPECT_FALSE(node->flags & kNodeAutoNamed);
    // The root is placed once, and the sprite of frame 0 below it.
    EXPECT_EQ(movie->display->root->firstChild.value(), node);
    EXPECT_EQ(node->nextSibling.value(), nullptr);
    SObject* const sprite = node->firstChild.value();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->character->id, 3);
    EXPECT_EQ(sprite->nextSibling.value(), nullptr);
}

// The intake builds the root movie's first frame before any tick: the first tick shows that
// frame and runs its scripts, so neither the root nor the sprite placed on it moves then;
// from the tick after they advance together.
TEST_F(TimelineTest, TheFirstTickStaysOnTheFirstFrameTheIntakeBuilt)
{
    auto* movie = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                           ScriptPlayer(&player()));
    movie->host = &host;
    movie->securityContext = context;
    movie->rootMovie = true;
    movie->setDisplayList(keep(DisplayList::create(nullptr, gc())));
    AppUrlStream(swftest::readFile(TARMO_SPRITE_LOOP_MOVIE)).deliver(*movie, 1 << 20);
    ASSERT_TRUE(host.firstFrameShown);
    ASSERT_NE(rootOf(movie), nullptr);
    SObject* const sprite = rootOf(movie)->firstChild.value();
    ASSERT_NE(sprite, nullptr);
    auto* const spriteTimeline = static_cast<ScriptThread*>(sprite->timeline.value());
    ASSERT_NE(spriteTimeline, nullptr);
    const auto tick = [&] {
        movie->advanceTimelines(1);
        spriteTimeline->advanceTimelines(1);
    };
    EXPECT_EQ(movie->curFrame, 0);
    const int32_t spriteFirst = spriteTimeline->curFrame;
    tick();
    EXPECT_EQ(movie->curFrame, 0);
    EXPECT_EQ(spriteTimeline->curFrame, spriteFirst);
    tick();
    EXPECT_EQ(movie->curFrame, 1);
    EXPECT_EQ(spriteTimeline->curFrame, spriteFirst + 1);
}

TEST_F(TimelineTest, ScriptThreeRootsAreNamedInCreationOrder)
{
    ScriptPlayer* first = spriteLoop();
    ScriptPlayer* second = spriteLoop();
    first->actionScript3 = true;
    second->actionScript3 = true;
    ASSERT_EQ(first->buildFrame(0), 0);
    ASSERT_EQ(second->buildFrame(0), 0);
    EXPECT_EQ(rootOf(first)->name, name("root1"));
    EXPECT_EQ(rootOf(second)->name, name("root2"));
    EXPECT_TRUE(static_cast<SObject*>(first->rootObject)->flags & kNodeAutoNamed);
}

TEST_F(TimelineTest, ABackwardSeekRebuildsAndQueuesOnlyTheTargetFrame)
{
    ScriptPlayer* movie = spriteLoop();
    ASSERT_EQ(movie->buildFrame(3), 0);
    SObject* const sprite = rootOf(movie)->firstChild.value();
    EXPECT_EQ(queued(), (std::vector<uint8_t>{kFrame0, kFrame1, kFrame2, kFrame2Second}));
    forget();
    int32_t soundStarts = 0;
    SoundStartHost starts;
    starts.onStart = [&] { ++soundStarts; };
    movie->host = &starts;

    movie->seekFrame(2);
    EXPECT_EQ(movie->curFrame, 2);
    EXPECT_EQ(queued(), (std::vector<uint8_t>{kFrame2, kFrame2Second}));
    // Frame 0's sound start was caught up; frame 2's starts.
    EXPECT_EQ(soundStarts, 1);
    // Frame 0's sprite, placed again by the replay, is kept: the same node, alone.
    EXPECT_EQ(rootOf(movie)->firstChild.value(), sprite);
    EXPECT_EQ(sprite->nextSibling.value(), nullptr);
    EXPECT_TRUE(movie->display->constructionStack.isEmpty());
    // The seek stopped the media.
    EXPECT_FALSE(movie->flags & ScriptThread::kPlaying);
    EXPECT_FALSE(movie->flags & ScriptThread::kCatchingUp);

    // Forwards: no construction, and again only the target's blocks.
    forget();
    movie->seekFrame(4);
    EXPECT_EQ(movie->curFrame, 4);
    EXPECT_EQ(queued(), (std::vector<uint8_t>{kFrame4}));
    EXPECT_EQ(rootOf(movie)->firstChild.value(), sprite);
}

TEST_F(TimelineTest, ANegativeSeekIsASeekToTheFirstFrame)
{
    ScriptPlayer* negative = spriteLoop();
    ScriptPlayer* zero = spriteLoop();
    for (ScriptPlayer* movie : {negative, zero})
        ASSERT_EQ(movie->buildFrame(2), 0);
    forget();
    negative->seekFrame(-5);
    const std::vector<uint8_t> negativeQueue = queued();
    forget();
    zero->seekFrame(0);
    EXPECT_EQ(negative->curFrame, 0);
    EXPECT_EQ(zero->curFrame, 0);
    EXPECT_EQ(negativeQueue, queued());
    EXPECT_EQ(negativeQueue, (std::vector<uint8_t>{kFrame0}));
    for (ScriptPlayer* movie : {negative, zero}) {
        const SObject* sprite = rootOf(movie)->firstChild.value();
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->character->id, 3);
        EXPECT_EQ(sprite->nextSibling.value(), nullptr);
    }
}

TEST_F(TimelineTest, TheAdvanceStopsAtTheFramesLoadedAndLoopsAtTheEnd)
{
    ScriptPlayer* movie = spriteLoop();
    ASSERT_EQ(movie->buildFrame(0), 0);
    movie->framesLoaded = 2;
    movie->advanceTimelines(3);
    EXPECT_EQ(movie->curFrame, 2);
    EXPECT_TRUE(movie->flags & ScriptThread::kPlaying);

    // At the last frame the End tag sends a looping timeline back to frame 0.
    movie->framesLoaded = ScriptPlayer::kAllFramesLoaded;
    movie->advanceTimelines(2);
    EXPECT_EQ(movie->curFrame, 4);
    forget();
    SObject* const sprite = rootOf(movie)->firstChild.value();
    movie->advanceTimelines(1);
    EXPECT_EQ(movie->curFrame, 0);
    EXPECT_TRUE(movie->flags & ScriptThread::kPlaying);
    EXPECT_EQ(queued(), (std::vector<uint8_t>{kFrame0}));
    // The loop rebuilt frame 0 and kept its sprite.
    EXPECT_EQ(rootOf(movie)->firstChild.value(), sprite);

    // Without looping it stops there.
    movie->flags &= uint16_t(~ScriptThread::kLoop);
    movie->advanceTimelines(5);
    movie->advanceTimelines(1);
    EXPECT_FALSE(movie->flags & ScriptThread::kPlaying);
}

TEST_F(TimelineTest, AOneFrameLoopingTimelineAtItsEndStops)
{
    ScriptPlayer* movie = load(emptyFrames(1));
    ASSERT_EQ(movie->buildFrame(0), 0);
    ASSERT_TRUE(movie->flags & ScriptThread::kLoop);
    movie->advanceTimelines(1);
    EXPECT_EQ(movie->curFrame, 0);
    EXPECT_FALSE(movie->flags & ScriptThread::kPlaying);
}

TEST_F(TimelineTest, ASkippedAdvanceFiresNoEnterFrame)
{
    ScriptPlayer* movie = spriteLoop();
    ASSERT_EQ(movie->buildFrame(0), 0);
    host.events.clear();
    movie->flags |= ScriptThread::kSkipAdvance;
    movie->advanceTimelines(1);
    EXPECT_EQ(movie->curFrame, 0);
    EXPECT_TRUE(host.events.empty());
    movie->advanceTimelines(1);
    EXPECT_EQ(movie->curFrame, 1);
    EXPECT_EQ(host.events, (std::vector<uint32_t>{ScriptThread::kEventEnterFrame}));
}

TEST_F(TimelineTest, ASeekInAScriptThreeSwfNineMovieSkipsTheNextAdvanceOfTheTree)
{
    for (const int version : {9, 10}) {
        ScriptPlayer* movie = spriteLoop();
        movie->actionScript3 = true;
        movie->swfVersion = version;
        ASSERT_EQ(movie->buildFrame(2), 0);
        // A clip with a timeline of its own below the root.
        auto* clip = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player()));
        auto* root = static_cast<SObject*>(movie->rootObject);
        SObject* child = root->firstChild.value();
        ASSERT_NE(child, nullptr);
        child->setTimeline(clip);

        movie->seekFrame(1);
        movie->play(false);
        const bool skips = version == 9;
        EXPECT_EQ(bool(movie->flags & ScriptThread::kSkipAdvance), skips) << version;
        EXPECT_EQ(bool(clip->flags & ScriptThread::kSkipAdvance), skips) << version;
        movie->advanceTimelines(1);
        EXPECT_EQ(movie->curFrame, skips ? 1 : 2) << version;
        child->setTimeline(nullptr);
        player().removeThread(clip);
    }
}

TEST_F(TimelineTest, PlayFromTheEndRestartsOnlyAStoppedTimelineThatDoesNotLoop)
{
    struct Row {
        const char* name;
        bool loop;
        int32_t expectedFrame;
    };
    const Row rows[] = {
        {"not looping: back to the first frame", false, 0},
        {"looping: goes on where it is", true, 4},
    };
    for (const Row& row : rows) {
        ScriptPlayer* movie = spriteLoop();
        movie->numFrames = 5;
        ASSERT_EQ(movie->buildFrame(4), 0) << row.name;
        movie->resetMedia();
        if (!row.loop)
            movie->flags &= uint16_t(~ScriptThread::kLoop);
        movie->play(true);
        EXPECT_EQ(movie->curFrame, row.expectedFrame) << row.name;
        EXPECT_TRUE(movie->flags & ScriptThread::kPlaying) << row.name;
        EXPECT_TRUE(movie->flags & ScriptThread::kMediaPlaying) << row.name;
    }
}

TEST_F(TimelineTest, AThrowInTheTagRunStillEndsTheExecutingMovieRecord)
{
    ScriptPlayer* movie = spriteLoop();
    DisplayList* list = movie->display;
    SoundStartHost starts;
    movie->host = &starts;
    starts.onStart = [&] {
        // What a run records while it executes, then an error out of the run.
        list->loadContext.url = static_cast<char*>(Gelmo::systemAlloc(4));
        std::memcpy(list->loadContext.url, "abc", 4);
        list->loadContext.number = 7;
        throw std::runtime_error("thrown by the frame's code");
    };
    EXPECT_THROW(movie->buildFrame(0), std::runtime_error);
    EXPECT_EQ(list->loadContext.url, nullptr);
    EXPECT_EQ(list->loadContext.number, 0);
}

TEST_F(TimelineTest, CallFrameActionsQueuesTheBlocksOfOneFrame)
{
    struct Row {
        const char* name;
        int32_t frame;
        int32_t expected;
        std::vector<uint8_t> blocks;
    };
    const Row rows[] = {
        {"frame 0: the blocks before the first ShowFrame", 0, 1, {kFrame0}},
        {"a later frame: only its own", 2, 1, {kFrame2, kFrame2Second}},
        {"a frame without blocks", 3, 1, {}},
        {"a negative frame", -1, 0, {}},
        {"beyond the data", 9, 0, {}},
    };
    ScriptPlayer* movie = spriteLoop();
    ASSERT_EQ(movie->buildFrame(0), 0);
    for (const Row& row : rows) {
        forget();
        player().abortSnapshots.clear();
        const int32_t frameBefore = movie->curFrame;
        EXPECT_EQ(player().callFrameActions(movie, row.frame), row.expected) << row.name;
        EXPECT_EQ(movie->curFrame, frameBefore) << row.name;
        if (row.expected == 1) {
            ASSERT_EQ(player().abortSnapshots.size(), 1u) << row.name;
            EXPECT_EQ(player().abortSnapshots[0], row.blocks) << row.name;
        } else {
            EXPECT_TRUE(player().abortSnapshots.empty()) << row.name;
            EXPECT_TRUE(queued().empty()) << row.name;
        }
    }
}

TEST_F(TimelineTest, TheSwfVersionBeforeTheHeaderComesFromTheParent)
{
    ScriptPlayer* parentMovie = spriteLoop();
    ASSERT_EQ(parentMovie->buildFrame(0), 0);
    auto* parent = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
    parent->setCharacter(parentMovie->findCharacter(1));
    auto* root = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
    auto* movie = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player()));
    EXPECT_EQ(movie->getSwfVersion(), 10);
    movie->setRootObject(root);
    EXPECT_EQ(movie->getSwfVersion(), 10);
    root->parent = parent;
    parentMovie->swfVersion = 5;
    EXPECT_EQ(movie->getSwfVersion(), 0);
    parentMovie->swfVersion = 7;
    EXPECT_EQ(movie->getSwfVersion(), 7);
    movie->swfVersion = 11;
    EXPECT_EQ(movie->getSwfVersion(), 11);
    root->parent = nullptr;
    parent->setCharacter(nullptr);
}

TEST_F(TimelineTest, TheScratchArrayHoldsAtLeastSixtyFourEntries)
{
    ScriptPlayer* movie = spriteLoop();
    void* small = movie->scratchArray(10);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(movie->scratchCapacity, 64);
    EXPECT_EQ(movie->scratchArray(64), small);
    EXPECT_NE(movie->scratchArray(100), nullptr);
    EXPECT_EQ(movie->scratchCapacity, 100);
}

TEST_F(TimelineTest, CompatibilityFlagsFollowTheSwfVersion)
{
    struct Row {
        int32_t version;
        bool current;
    };
    for (const Row row : {Row{10, false}, Row{11, true}}) {
        ScriptPlayer* movie = spriteLoop();
        movie->swfVersion = row.version;
        ovrik::CompatibilityFlags* flags = movie->compatibilityFlags();
        ASSERT_NE(flags, nullptr) << row.version;
        EXPECT_EQ(movie->compatibilityFlags(), flags) << row.version;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(flags->byte(i) != 0, row.current) << row.version << " byte " << i;
        EXPECT_EQ(flags->isSet(ovrik::CompatibilityFlag::NumericSort), row.current) << row.version;
    }
}

TEST_F(TimelineTest, ResettingContentKeepsOnlyAScriptThreeDictionary)
{
    for (const bool actionScript3 : {false, true}) {
        ScriptPlayer* movie = spriteLoop();
        movie->actionScript3 = actionScript3;
        movie->depth = 2;
        ASSERT_EQ(movie->buildFrame(1), 0);
        SObject* const stage = movie->display->root.value();
        ASSERT_EQ(stage->firstChild.value(), rootOf(movie));
        movie->resetContent();
        EXPECT_EQ(movie->findCharacter(1) != nullptr, actionScript3) << actionScript3;
        EXPECT_EQ(movie->rootObject, nullptr) << actionScript3;
        EXPECT_FALSE(movie->flags & ScriptThread::kRootCreated) << actionScript3;
        EXPECT_EQ(movie->curFrame, -1) << actionScript3;
        EXPECT_EQ(movie->pos(), movie->startPos) << actionScript3;
        // The root node at depth 2 left the stage.
        EXPECT_EQ(stage->firstChild.value(), nullptr) << actionScript3;
    }
}

TEST_F(TimelineTest, TheSpriteLoopTreeAfterEveryAdvanceAndSeek)
{
    ScriptPlayer* movie = spriteLoop();
    ASSERT_EQ(movie->buildFrame(0), 0);
    std::string text = "built frame 0\n" + tree(movie);
    for (int step = 0; step < 5; ++step) {
        movie->advanceTimelines(1);
        text += "advanced to frame " + std::to_string(movie->curFrame) + "\n" + tree(movie);
    }
    for (const int32_t frame : {3, 1, 4, 0, 2}) {
        movie->seekFrame(frame);
        text += "seek to frame " + std::to_string(movie->curFrame) + "\n" + tree(movie);
    }
    expectGolden(TARMO_TIMELINE_GOLDEN_DIR "/sprite-loop-tree.txt", text);
}

} // namespace
} // namespace vello
