// The screens over a manager the test writes and over the platform's: new Screen objects
// filled from the records on every question, the rectangle's rounding, the missing
// records, and construction by script.
#include "api/desktop/application/ScreenObject.h"
#include "testsupport/PlayerApiTest.h"

#include "player/host/ScreenManager.h"

#include "vm/builtins/ArrayObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ovrik::test {
namespace {

// A manager of one screen, or of none, that keeps the last rectangle it was asked about.
class TestScreens final : public vello::ScreenManager {
public:
    vello::ScreenList getScreens() override { return list(); }
    std::unique_ptr<vello::ScreenInfo> getMainScreen() override
    {
        return hasMain ? std::make_unique<vello::ScreenInfo>(screen) : nullptr;
    }
    vello::ScreenList getScreensForRectangle(const render::SRECT& rect) override
    {
        asked = rect;
        const bool meets = rect.xmin < screen.bounds.xmax && rect.xmax > screen.bounds.xmin;
        return meets ? list() : vello::ScreenList{};
    }

    vello::ScreenList list()
    {
        vello::ScreenList screens;
        screens.push_back(std::make_unique<vello::ScreenInfo>(screen));
        return screens;
    }

    vello::ScreenInfo screen{{0, 640, 0, 960}, {0, 640, 40, 960}, 32};
    bool hasMain = true;
    render::SRECT asked{};
};

class ScreenObjectTest : public PlayerApiTest {
protected:
    ScreenObjectTest()
    {
        screens = static_cast<ScreenClass*>(toplevel->getPlayerClass(pg::cid::Screen));
        // Registered with the runtime's teardown, which the test runs at its end.
        manager = new TestScreens;
        screens->setScreenManager(manager);
    }
    ~ScreenObjectTest() override
    {
        screens->setScreenManager(nullptr);
        runtime::Deleteable::deleteAll();
    }

    std::string text(Atom value) { return coretest::text(core.atomToString(value)); }
    Atom get(ScriptObject* from, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(from->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    // The three fields of a Screen, as a text.
    std::string describe(Atom screen)
    {
        auto* const object = dynamic_cast<ScreenObject*>(atomPtr<ScriptObject>(screen));
        if (!object)
            return "no screen";
        return text(get(object, "bounds")) + " " + text(get(object, "visibleBounds")) + " "
               + text(get(object, "colorDepth"));
    }
    ScriptObject* rectangle(double x, double y, double width, double height)
    {
        return constructWith(pg::cid::Rectangle, "nnnn", x, y, width, height);
    }
    Atom forRectangle(ScriptObject* rect, int32_t* errorId = nullptr)
    {
        Atom value = undefinedAtom;
        ExceptionRecord* thrown = asMovie([&] {
            value = toplevel->callPublicMethod(screens->atom(), str("getScreensForRectangle"), "o", rect);
        });
        if (errorId)
            *errorId = errorIdOf(thrown);
        return value;
    }

    ScreenClass* screens = nullptr;
    TestScreens* manager = nullptr;
};

TEST_F(ScreenObjectTest, TheScreensAreNewObjectsFilledFromTheRecords)
{
    const std::string expected = "(x=0, y=0, w=640, h=960) (x=0, y=40, w=640, h=920) 32";
    const Atom list = get(screens, "screens");
    auto* const array = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(list));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->getLength(), 1u);
    EXPECT_EQ(describe(array->getUintProperty(0)), expected);
    EXPECT_EQ(describe(get(screens, "mainScreen")), expected);
    EXPECT_NE(get(screens, "mainScreen"), get(screens, "mainScreen"));
    EXPECT_NE(get(screens, "screens"), list);
    // A record whose ymin lies above its ymax gives a negative height.
    manager->screen.bounds = {0, 10, 30, 20};
    EXPECT_EQ(text(get(atomPtr<ScriptObject>(get(screens, "mainScreen")), "bounds")), "(x=0, y=30, w=10, h=-10)");
    // Without a main-screen record there is no main screen.
    manager->hasMain = false;
    EXPECT_EQ(get(screens, "mainScreen"), nullObjectAtom);
}

TEST_F(ScreenObjectTest, ARectangleIsRoundedToTheNearestIntegersBeforeItsSums)
{
    struct Row {
        double x, y, width, height;
        render::SRECT asked;
        uint32_t found;
    };
    const Row rows[] = {
        {0.5, 0.5, 0.5, 0.5, {0, 0, 0, 0}, 0},
        {1.5, 2.5, 10.4, 3.6, {2, 12, 2, 6}, 1},
        {2000, 0, 10, 10, {2000, 2010, 0, 10}, 0},
    };
    for (const Row& row : rows) {
        const Atom list = forRectangle(rectangle(row.x, row.y, row.width, row.height));
        auto* const array = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(list));
        ASSERT_NE(array, nullptr) << row.x;
        EXPECT_EQ(array->getLength(), row.found) << row.x;
        EXPECT_EQ(manager->asked.xmin, row.asked.xmin) << row.x;
        EXPECT_EQ(manager->asked.xmax, row.asked.xmax) << row.x;
        EXPECT_EQ(manager->asked.ymin, row.asked.ymin) << row.x;
        EXPECT_EQ(manager->asked.ymax, row.asked.ymax) << row.x;
    }
    int32_t errorId = 0;
    forRectangle(nullptr, &errorId);
    EXPECT_EQ(errorId, 2007);
}

TEST_F(ScreenObjectTest, ScriptCannotMakeAScreen)
{
    ExceptionRecord* thrown = asMovie([&] { toplevel->constructObject(screens, ""); });
    EXPECT_EQ(errorIdOf(thrown), 2012);
}

} // namespace
} // namespace ovrik::test
