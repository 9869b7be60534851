// The stage colour by priority and the record of the movie whose tags run.

#include "DisplayTestFixture.h"

#include "player/display/Surface.h"
#include "player/display/DisplayList.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vello {
namespace {

class DisplayListStageTest : public test::DisplayTest {
protected:
    DisplayList* list() { return m_list ? m_list : (m_list = DisplayList::create(nullptr, gc())); }
    // Red, green, blue, alpha of the stored colour.
    std::array<uint8_t, 4> background() const
    {
        return {m_list->background[0], m_list->background[1], m_list->background[2], m_list->background[3]};
    }
    void recordContext(const char* url, int32_t number)
    {
        list()->loadContext.url = static_cast<char*>(Gelmo::systemAlloc(std::strlen(url) + 1));
        std::memcpy(list()->loadContext.url, url, std::strlen(url) + 1);
        list()->loadContext.number = number;
        list()->loadContext.movieNumbers[3] = 10;
        list()->loadContext.movieFlag = 1;
    }
    void expectContextCleared()
    {
        EXPECT_EQ(list()->loadContext.url, nullptr);
        EXPECT_EQ(list()->loadContext.number, 0);
        EXPECT_EQ(list()->loadContext.movieNumbers[3], 0);
        EXPECT_EQ(list()->loadContext.movieFlag, 0);
    }

    DisplayList* m_list = nullptr;
};

TEST_F(DisplayListStageTest, TheBackgroundFollowsItsPriority)
{
    struct Step {
        const char* name;
        uint32_t argb;
        int32_t priority;
        std::array<uint8_t, 4> expected;
        int32_t expectedPriority;
        bool invalidates;
    };
    const Step steps[] = {
        {"a tag's colour over the start", 0xff102030, 1, {0x10, 0x20, 0x30, 0xff}, 1, true},
        {"the same colour again invalidates nothing", 0xff102030, 5, {0x10, 0x20, 0x30, 0xff}, 5, false},
        {"a lower priority is ignored", 0xff405060, 3, {0x10, 0x20, 0x30, 0xff}, 5, false},
        {"an equal priority is ignored", 0xff405060, 5, {0x10, 0x20, 0x30, 0xff}, 5, false},
        {"-1 always applies and keeps the priority", 0x80405060, -1, {0x40, 0x50, 0x60, 0x80}, 5, true},
        {"a higher priority applies", 0xff000000, 6, {0, 0, 0, 0xff}, 6, true},
    };
    // A stage that collects changes: a new colour collects its whole, widened bounds.
    coreplayer::Surface* stage = list()->stageSurface;
    stage->active = true;
    stage->updateBounds();
    for (const Step& step : steps) {
        stage->dirtyCount = 0;
        list()->setBackgroundColor(render::SRGB{step.argb}, step.priority);
        EXPECT_EQ(background(), step.expected) << step.name;
        EXPECT_EQ(list()->backgroundPriority, step.expectedPriority) << step.name;
        EXPECT_EQ(stage->dirtyCount, step.invalidates ? 1 : 0) << step.name;
        if (step.invalidates) {
            EXPECT_EQ(stage->dirtyRects[0].xmax, stage->bounds.xmax) << step.name;
        }
        uint32_t copy = 0;
        std::memcpy(&copy, list()->background, sizeof copy);
        EXPECT_EQ(list()->backgroundCopy, copy) << step.name;
    }
}

TEST_F(DisplayListStageTest, TheLoadingContextIsClearedAroundEveryTagRun)
{
    // No timeline of this runtime has a loading context: setting one clears the record.
    recordContext("http://example.com/a.swf", 3);
    list()->beginExecutingMovie(nullptr);
    expectContextCleared();
    recordContext("http://example.com/b.swf", 4);
    list()->endExecutingMovie();
    expectContextCleared();
    // The list's own teardown frees a copy still held.
    recordContext("http://example.com/c.swf", 5);
}

} // namespace
} // namespace vello
