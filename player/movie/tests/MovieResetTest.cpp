// A movie's reset, and wrapped image files read by a player's timeline: the queued frame
// scripts keep their bytes, the timeline's object stays empty, the wrapping state goes.

#include "player/display/ActionBlock.h"
#include "player/host/UrlRequests.h"
#include "player/movie/tests/TimelineFixture.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

class MovieResetTest : public test::TimelineFixture {
protected:
    // An empty movie of the player with a display list and an older-engine object.
    ScriptPlayer* freshMovie()
    {
        auto* movie = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                               ScriptPlayer(&player()));
        movie->host = &host;
        movie->securityContext = context;
        movie->setDisplayList(keep(DisplayList::create(nullptr, gc())));
        movie->setScriptObject(player().newScriptObject());
        return movie;
    }
};

// 1,152-sample frames at 44.1 kHz, 417 bytes each.
Bytes mp3Frames(int count)
{
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
        Bytes frame(417, 0x11);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x00;
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

TEST_F(MovieResetTest, AWrappedJpegShowsItsBitmapShapeAtTheClipsOrigin)
{
    const Bytes jpeg = swfgen::encodeJpeg(swfgen::makePattern("checker", 100, 50, {200, 30, 30, 255}, {30, 30, 200, 255}),
                                          swfgen::JpegOptions{});
    // The file arrives through the intake of the player, whose media loader wraps it.
    ScriptPlayer* const movie = freshMovie();
    movie->host = player().intakeHost();
    movie->loaderSwfVersion = 8;
    AppUrlStream(jpeg).deliver(*movie, 500);
    EXPECT_EQ(movie->contentKind, ScriptPlayer::kKindJpeg);
    EXPECT_EQ(movie->loadState, 0);
    EXPECT_EQ(movie->swfVersion, 8);
    ASSERT_EQ(movie->buildFrame(0), 0);

    SCharacter* const bitmap = movie->findCharacter(1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->type, CharacterType::Bitmap);
    SObject* const root = rootOf(movie);
    ASSERT_NE(root, nullptr);
    SObject* const image = root->firstChild.value();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 1);
    ASSERT_NE(image->character, nullptr);
    EXPECT_EQ(image->character->id, 2);
    EXPECT_EQ(image->character->type, CharacterType::Shape);
    EXPECT_EQ(image->character->bounds.xmin, 0);
    EXPECT_EQ(image->character->bounds.ymin, 0);
    EXPECT_EQ(image->character->bounds.xmax, 2000);
    EXPECT_EQ(image->character->bounds.ymax, 1000);
    EXPECT_EQ(image->matrix.tx, 0);
    EXPECT_EQ(image->matrix.ty, 0);
    EXPECT_EQ(image->nextSibling.value(), nullptr) << "one placement";
}

TEST_F(MovieResetTest, QueuedFrameScriptsKeepCopiesOfTheirBytesAfterTheDataGoes)
{
    swfgen::Movie description;
    description.version = 8;
    const Bytes first = {0x07, 0x00};                   // stop, end
    const Bytes second = {0x96, 0x02, 0x00, 0x08, 0x00, 0x00}; // push, end
    description.timeline.add(swfgen::tags::doAction(first));
    description.timeline.add(swfgen::tags::doAction(second));
    description.timeline.showFrame();
    ScriptPlayer* const movie = freshMovie();
    AppUrlStream(description.build()).deliver(*movie, 1 << 20);
    ASSERT_EQ(movie->buildFrame(0), 0);
    std::vector<ActionRecord*> blocks;
    for (ActionRecord* record = player().actions()->head.value(); record; record = record->next.value())
        blocks.push_back(record);
    ASSERT_EQ(blocks.size(), 2u);
    const uint8_t* const body = movie->buffer()->data;
    ASSERT_TRUE(ActionBlock::pointsInto(*blocks[0], body, body + movie->buffer()->dataSize));

    movie->clearMovie();
    // A new movie in its place frees the old data.
    swfgen::Movie other;
    other.version = 8;
    other.timeline.showFrame();
    AppUrlStream(other.build()).deliver(*movie, 1 << 20);
    const Bytes* expected[] = {&first, &second};
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_NE(blocks[i]->actions, nullptr);
        EXPECT_FALSE(ActionBlock::pointsInto(*blocks[i], body, body + 1)) << "a copy of its own";
        ASSERT_EQ(blocks[i]->length, int32_t(expected[i]->size()));
        EXPECT_EQ(Bytes(blocks[i]->actions, blocks[i]->actions + blocks[i]->length), *expected[i]) << i;
        EXPECT_EQ(blocks[i]->actions[blocks[i]->length], 0) << "a 0 byte after the copy";
    }
    // The copies live as long as their records.
    player().gc()->collect();
    EXPECT_EQ(Bytes(blocks[1]->actions, blocks[1]->actions + blocks[1]->length), second);
}

TEST_F(MovieResetTest, TheTimelinesObjectSurvivesTheResetEmptyAndTheStreamStartsAgain)
{
    ScriptPlayer* const movie = freshMovie();
    auto* const object = static_cast<ScriptObject*>(movie->scriptObject);
    ASSERT_NE(object, nullptr);
    object->setNumberMemberByName("left", 1);
    const Bytes stream = mp3Frames(4);
    movie->loaderSwfVersion = 8;
    movie->contentKind = ScriptPlayer::kKindMp3Movie;
    movie->streamMp3Data(stream.data(), 600);
    ASSERT_NE(movie->mp3Stream, nullptr);
    EXPECT_EQ(movie->mp3Stream->framesWrapped, 1);

    movie->clearMovie();
    EXPECT_EQ(movie->scriptObject, object);
    EXPECT_EQ(object->findMemberByName("left"), nullptr);
    EXPECT_EQ(movie->mp3Stream, nullptr) << "the ring is freed";
    EXPECT_EQ(movie->contentKind, ScriptPlayer::kKindUnknown);
    EXPECT_EQ(movie->firstSettingsWord, 999);
    EXPECT_EQ(movie->secondSettingsWord, 4);

    // A later stream writes a movie header of its own again.
    movie->streamMp3Data(stream.data(), 600);
    ASSERT_NE(movie->mp3Stream, nullptr);
    EXPECT_EQ(movie->mp3Stream->framesWrapped, 1);
    EXPECT_TRUE(movie->mp3Stream->headerWritten);
}

TEST_F(MovieResetTest, AResetMovieHasNoFramesNoCharactersNoDataAndNoRootOnDisplay)
{
    swfgen::Movie description;
    description.version = 8;
    description.timeline.add(swfgen::tags::defineBinaryData(1, {1, 2, 3}));
    description.timeline.add(swfgen::tags::frameLabel("first"));
    description.timeline.showFrame();
    description.timeline.showFrame();
    ScriptPlayer* const movie = freshMovie();
    AppUrlStream(description.build()).deliver(*movie, 1 << 20);
    ASSERT_EQ(movie->buildFrame(1), 0);
    ASSERT_NE(movie->findCharacter(1), nullptr);
    ASSERT_NE(rootOf(movie), nullptr);
    ASSERT_GT(movie->numFrames, 0);
    ASSERT_GT(movie->framesLoaded, 0);
    ASSERT_TRUE(movie->loaded);
    DisplayList* const list = movie->display;

    movie->clearMovie();
    EXPECT_EQ(movie->findCharacter(1), nullptr) << "the characters are freed";
    EXPECT_FALSE(movie->loaded) << "the movie is unloaded";
    EXPECT_EQ(movie->curFrame, -1);
    EXPECT_EQ(movie->numFrames, 0);
    EXPECT_EQ(movie->framesLoaded, -1);
    EXPECT_EQ(movie->frameLabel, nullptr) << "no label into the data that went";
    EXPECT_FALSE(movie->flags & DisplayTimeline::kEndReached);
    EXPECT_EQ(movie->pos(), 0);
    EXPECT_EQ(movie->scriptLen, 0);
    ASSERT_NE(movie->buffer(), nullptr) << "an empty data record";
    EXPECT_EQ(movie->buffer()->data, nullptr);
    EXPECT_EQ(rootOf(movie), nullptr);
    EXPECT_EQ(list->root.value() ? list->root.value()->firstChild.value() : nullptr, nullptr) << "the root left the list";
    EXPECT_NE(movie->getHandle(), nullptr);

    // The emptied movie loads again as a new one.
    AppUrlStream(description.build()).deliver(*movie, 1 << 20);
    EXPECT_EQ(movie->loadState, 0);
    ASSERT_EQ(movie->buildFrame(0), 0);
    EXPECT_NE(movie->findCharacter(1), nullptr);
    EXPECT_EQ(movie->curFrame, 0);
}

TEST_F(MovieResetTest, TheResetCancelsTheQueuedLoadsIntoTheMovieUnlessItKeepsThem)
{
    for (const bool keepThem : {false, true}) {
        ScriptPlayer* const movie = player().prepareLevel("http://movie.example/level.swf", 2, false, true);
        ASSERT_NE(movie, nullptr);
        movie->keepPendingRequests = keepThem;
        for (const char* target : {"_level2", "_level3", "_level2"}) {
            auto request = std::make_unique<URLRequest>(player());
            request->url = std::string("http://movie.example/") + target + ".swf";
            request->setSecurityContext(context);
            request->hasTarget = true;
            request->target = target;
            request->flags = URLRequest::kAlwaysLoad;
            ASSERT_TRUE(player().urlRequests().postUrlRequest(std::move(request)));
        }
        const auto queuedTargets = [this] {
            std::vector<std::string> targets;
            for (const URLRequest* at = player().urlRequests().queueHead(); at; at = at->next)
                targets.push_back(at->target);
            return targets;
        };
        std::vector<std::string> expected = queuedTargets();
        ASSERT_GE(expected.size(), 2u);
        if (!keepThem)
            std::erase(expected, "_level2");
        movie->clearMovie();
        EXPECT_EQ(queuedTargets(), expected) << "keep " << keepThem;
        player().urlRequests().processUrlRequests(true);
    }
}

TEST(TimelineDefaultsTest, ANewStreamStateAndANewTimelineStartAsTheyShould)
{
    SoundStream record;
    record.playbackFormat = 5;
    record.fresh = 0;
    record.samplesPerBlock = 99;
    record.transform[1] = 7;
    record.transform[2] = 50;
    record.streamPosition = 12;
    ScriptThread::initSoundStreamState(record);
    EXPECT_EQ(record.playbackFormat, 11);
    EXPECT_EQ(record.fresh, 1);
    EXPECT_EQ(record.samplesPerBlock, 0);
    EXPECT_EQ(record.streamPosition, 0);
    EXPECT_EQ(std::vector<int32_t>(record.transform, record.transform + 5), (std::vector<int32_t>{100, 100, 0, 0, 100}));

    ScriptThread timeline(nullptr);
    EXPECT_EQ(timeline.curFrame, -1);
    ASSERT_NE(timeline.buffer(), nullptr) << "an empty data record of its own";
    EXPECT_EQ(timeline.buffer()->data, nullptr);
    EXPECT_FALSE(timeline.buffer()->owned);
    EXPECT_EQ(timeline.buffer()->references, 1);
    EXPECT_TRUE(timeline.flags & DisplayTimeline::kStreamRestart);
    EXPECT_FALSE(timeline.flags
                 & (DisplayTimeline::kNoLoadEvent | DisplayTimeline::kStreamSeekPending | DisplayTimeline::kDetached
                    | DisplayTimeline::kRootCreated));
}

} // namespace
} // namespace vello
