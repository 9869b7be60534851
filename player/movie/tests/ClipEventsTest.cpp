// The clip actions of a placed sprite in a writer movie: what each frame and each
// clip event queues, on which list and for which timeline, in both flag widths.
#include "player/movie/tests/TimelineFixture.h"

#include "player/display/ClipActions.h"
#include "player/movie/ScriptThread.h"

#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// A sprite of two frames, a frame block, and clip actions
// whose first bytes name them: A1 Load, A2 EnterFrame, A3 MouseDown, A4 Initialize, and
// a KeyPress record of key 13 that also has KeyDown, A5.
test::Bytes clipMovie(int version)
{
    const std::string keys = version < 6 ? "  on keydown hex=A5\n" : "  on keypress keydown key=13 hex=A5\n";
    const std::string text = "movie version=" + std::to_string(version) + " width=100 height=100 rate=12\n"
                             "sprite clip frames=2\n  frame\n  frame\nend\n"
                             "doaction hex=B2\n"
                             "place clip depth=1 name=c clipactions\n"
                             "  on load hex=A1\n  on enterframe hex=A2\n  on mousedown hex=A3\n"
                             "  on initialize hex=A4\n" + keys +
                             "end\n"
                             "frame\nframe\n";
    return swfgen::movieFromDescription(text, {}).build();
}

class ClipEventsTest : public test::TimelineFixture {
protected:
    // The first bytes of the records on `list` that `timeline` (or null: any) queued,
    // and the list emptied as the frame's action pass empties it.
    static std::vector<uint8_t> take(ActionList* list, const DisplayTimeline* timeline)
    {
        std::vector<uint8_t> out;
        for (ActionRecord* record = list->head.value(); record; record = record->next.value()) {
            if (!record->isActionBlock() || !record->actions)
                continue;
            // The bytes' place in the movie's whole stream.
            EXPECT_GT(record->startOffset, 0);
            if (!timeline || record->thread.value() == timeline)
                out.push_back(record->actions[0]);
        }
        list->clear();
        return out;
    }
};

TEST_F(ClipEventsTest, FramesAndEventsQueueTheMatchingRecords)
{
    for (const int version : {10, 5}) {
        SCOPED_TRACE(version);
        ScriptPlayer* const movie = load(clipMovie(version));
        player().version().setRootSwfVersion(movie->swfVersion);
        ASSERT_EQ(movie->buildFrame(0), 0);
        SObject* const node = rootOf(movie)->firstChild.value();
        ASSERT_NE(node, nullptr);
        auto* const clip = static_cast<ScriptThread*>(node->timeline.value());
        ASSERT_NE(clip->clipActionHolder(), nullptr);

        struct Step {
            const char* name;
            uint32_t event;  // 0: the next frame
            int32_t key;
            std::vector<uint8_t> initialize;
            std::vector<uint8_t> normal;
        };
        std::vector<Step> steps = {
            {"the placement", 0xFFFFFFFF, 0, {0xA4}, {0xA1}},
            {"the next frame", 0, 0, {}, {0xA2}},
            {"the frame after", 0, 0, {}, {0xA2}},
            {"Load in a frame", 0x1, 0, {}, {0xA1}},
            {"Load again in that frame", 0x1, 0, {}, {}},
            {"pointer down", 0x10, 0, {}, {0xA3}},
            {"pointer down again", 0x10, 0, {}, {0xA3}},
            {"key down of 'a'", 0x40, 'a', {}, {0xA5}},
        };
        if (version >= 6) {
            steps.push_back({"KeyPress of Enter", 0x20000, 13, {}, {0xA5}});
            steps.push_back({"KeyPress of 'a'", 0x20000, 'a', {}, {}});
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // The frame loop advances every timeline.
            if (step.event == 0) {
                movie->advanceTimelines(1);
                clip->advanceTimelines(1);
            }
            else if (step.event != 0xFFFFFFFF)
                clip->triggerClipEvent(step.event, step.key);
            EXPECT_EQ(take(player().initActions(), clip), step.initialize);
            EXPECT_EQ(take(player().actions(), clip), step.normal);
            // The clip's construction, and nothing late.
            take(player().constructActions(), nullptr);
            EXPECT_TRUE(take(player().deferredActions(), nullptr).empty());
            for (ActionList* list : {player().initActions(), player().constructActions(), player().actions(),
                                     player().deferredActions()})
                EXPECT_TRUE(list->isEmpty());
        }
    }
}

} // namespace
} // namespace vello
