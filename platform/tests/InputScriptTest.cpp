#include "platform/InputScript.h"

#include <gtest/gtest.h>

namespace {

using platform::parseInputScript;
using platform::ScriptEvent;

TEST(InputScriptTest, ReadsCommandsAndGroupsOneTimeAndPhase)
{
    const auto result = parseInputScript("# a run\n"
                                         "0.5 down 1 100 200\n"
                                         "0.5 down 2 10 20\n"
                                         "0.5 move 1 101 200\n"
                                         "\n"
                                         "0.75 up 1 100 200\n"
                                         "0.75 cancel 2 0 0\n"
                                         "1 resign\n"
                                         "1 rotate 3\n"
                                         "dump every 5\n"
                                         "dump at 7\n"
                                         "end 2\n");
    ASSERT_FALSE(result.error) << *result.error;
    const auto& script = result.script;
    ASSERT_EQ(script.events.size(), 6u);
    EXPECT_EQ(script.events[0].touches.size(), 2u);
    EXPECT_EQ(script.events[0].timeNanoseconds, 500'000'000u);
    EXPECT_EQ(script.events[1].phase, platform::TouchPhase::Moved);
    EXPECT_EQ(script.events[3].phase, platform::TouchPhase::Cancelled);
    EXPECT_EQ(script.events[4].kind, ScriptEvent::Kind::LifeCycle);
    EXPECT_EQ(script.events[5].orientation, 3);
    EXPECT_EQ(script.endNanoseconds, 2'000'000'000u);
    EXPECT_TRUE(script.dumps(10));
    EXPECT_TRUE(script.dumps(7));
    EXPECT_FALSE(script.dumps(8));
}

TEST(InputScriptTest, BadLinesAreRefusedByNumber)
{
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const std::vector<Case> cases{
        {"unknown command", "0 resign\n1 jump\n", "line 2: unknown command 'jump'"},
        {"up without down", "1 up 1 5 5\n", "line 1: finger is not down"},
        {"move after up", "1 down 1 5 5\n2 up 1 5 5\n3 move 1 5 5\n", "line 3: finger is not down"},
        {"down twice", "1 down 1 5 5\n2 down 1 5 5\n", "line 2: finger already down"},
        {"time going back", "2 resign\n1 activate\n", "line 2: time goes back"},
        {"NaN time", "nan resign\n", "line 1: expected a time in range"},
        {"NaN coordinate", "1 down 1 nan 5\n", "line 1: expected 'T down FINGER X Y' with numbers in range"},
        {"infinite coordinate", "1 down 1 inf 5\n", "line 1: expected 'T down FINGER X Y' with numbers in range"},
        {"huge time", "1e300 resign\n", "line 1: expected a time in range"},
        {"negative time", "-1 resign\n", "line 1: expected a time in range"},
        {"long line", "1 resign\n" + std::string(10'000, ' ') + "\n", "line 2: line longer than 1024 bytes"},
        {"bad orientation", "1 rotate 9\n", "line 1: expected 'rotate O' with O from 0 to 6"},
        {"bad dump", "dump at 0\n", "line 1: expected 'dump every N' or 'dump at N'"},
        {"extra words", "1 resign now\n", "line 1: unexpected words after the command"},
        {"command after end", "end 1\n2 resign\n", "line 2: command after 'end'"},
        {"end going back", "2 resign\nend 1\n", "line 2: time goes back"},
    };
    for (const Case& c : cases) {
        const auto result = parseInputScript(c.text);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(*result.error, c.error) << c.name;
        EXPECT_TRUE(result.script.events.empty()) << c.name;
    }
}

} // namespace
