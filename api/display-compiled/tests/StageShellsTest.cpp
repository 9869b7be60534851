// The desktop shells this platform has none of: menus that keep no items, items that keep
// no label, windows a script makes that stay unbound, the window option record with its
// text mappings, and the enumerations' constants.
#include "testsupport/PlayerApiTest.h"

#include "api/display/WindowInitOptionsObject.h"
#include "api/display/WindowObject.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class StageShellsTest : public PlayerApiTest {
protected:
    Atom run(uint32_t method, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(method, receiver, std::move(args)); }), nullptr) << method;
        return result;
    }
    Atom constant(uint32_t cid, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(toplevel->getPlayerClass(cid)->atom(), str(name)); }),
                  nullptr)
            << name;
        return value;
    }
    std::string text(Atom value)
    {
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
};

TEST_F(StageShellsTest, MenusKeepNoItemsAndItemsNoLabel)
{
    ScriptObject* menu = construct(pg::cid::NativeMenu);
    ScriptObject* item = nullptr;
    EXPECT_EQ(asMovie([&] {
                  item = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::NativeMenuItem), "s", "Open");
              }),
              nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run(pg::mid::NativeMenu_addItem, menu, {item->atom()}), nullObjectAtom);
    EXPECT_EQ(run(pg::mid::NativeMenu_get_numItems, menu), makeIntAtom(0));
    EXPECT_EQ(run(pg::mid::NativeMenu_getItemIndex, menu, {item->atom()}), makeIntAtom(-1));
    EXPECT_EQ(run(pg::mid::NativeMenu_containsItem, menu, {item->atom()}), falseAtom);
    EXPECT_EQ(text(run(pg::mid::NativeMenuItem_get_label, item)), "(null)");
    EXPECT_EQ(text(run(pg::mid::NativeMenuItem_toString, item)),
              "[NativeMenuItem label=null keyEquivalent=null keyEquivalentChar=0 keyEquivalentModifiers=null]");
    const Atom copy = run(pg::mid::NativeMenu_clone, menu);
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(copy, pg::cid::NativeMenu));
    EXPECT_NE(copy, menu->atom());
    EXPECT_EQ(constant(pg::cid::NativeMenu, "isSupported"), falseAtom);
}

TEST_F(StageShellsTest, AWindowAScriptMakesStaysUnboundEvenWithoutOptions)
{
    EXPECT_EQ(constant(pg::cid::NativeWindow, "isSupported"), falseAtom);
    ScriptObject* window = nullptr;
    EXPECT_EQ(asMovie([&] {
                  window = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::NativeWindow), "o", nullptr);
              }),
              nullptr)
        << "null options raise nothing";
    ASSERT_NE(window, nullptr);
    // Without the shell's platform window even the first window binds nothing.
    EXPECT_EQ(core.mainWindow(), nullptr);
    EXPECT_TRUE(dynamic_cast<WindowObject*>(window)->isClosed());
    EXPECT_EQ(dynamic_cast<WindowObject*>(window)->getStage(), nullptr);
    EXPECT_EQ(run(pg::mid::NativeWindow_get_stage, window), nullObjectAtom);
    EXPECT_EQ(run(pg::mid::NativeWindow_get_closed, window), falseAtom) << "the shell answers a fixed value";
    EXPECT_EQ(run(pg::mid::NativeWindow_startResize, window, {stringAtom(str("BR"))}), falseAtom);
    EXPECT_EQ(text(constant(pg::cid::NativeWindowResize, "NONE")), "");
    EXPECT_EQ(text(constant(pg::cid::NativeWindowResize, "BOTTOM_RIGHT")), "BR");
}

TEST_F(StageShellsTest, WindowOptionsStartWithTheirDefaultsAndMapTheirTexts)
{
    auto* options = dynamic_cast<WindowInitOptionsObject*>(construct(pg::cid::NativeWindowInitOptions));
    ASSERT_NE(options, nullptr);
    auto reading = [&] {
        std::string all;
        for (const char* name : {"type", "systemChrome", "transparent", "minimizable", "maximizable", "resizable"})
            all += (all.empty() ? "" : " ") + text(toplevel->getPublicProperty(options->atom(), str(name)));
        return all;
    };
    EXPECT_EQ(reading(), "normal standard false true true true");

    struct Case {
        const char* field;
        const char* set;
        int32_t error;
        const char* reads;
    };
    const Case cases[] = {
        {"type", "modal", 0, "lightweight"},      {"type", "utility", 0, "utility"},
        {"type", "Normal", 2004, "utility"},      {"systemChrome", "utility", 0, "utility"},
        {"systemChrome", "none", 0, "none"},      {"systemChrome", "Standard", 2004, "none"},
        {"systemChrome", "alternate", 0, "alternate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->setPublicProperty(options, str(c.field), stringAtom(str(c.set))); })),
                  c.error)
            << c.field << " " << c.set;
        EXPECT_EQ(text(toplevel->getPublicProperty(options->atom(), str(c.field))), c.reads) << c.field << " " << c.set;
    }
    EXPECT_EQ(errorIdOf(asMovie([&] { options->set_type(nullptr); })), 2004);
}

TEST_F(StageShellsTest, TheEnumerationsHoldTheirTexts)
{
    struct Case {
        uint32_t cid;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {pg::cid::StageAlign, "BOTTOM_RIGHT", "BR"},
        {pg::cid::StageAspectRatio, "PORTRAIT", "portrait"},
        {pg::cid::StageOrientation, "ROTATED_LEFT", "rotatedLeft"},
        {pg::cid::StageQuality, "BEST", "best"},
        {pg::cid::StageScaleMode, "NO_SCALE", "noScale"},
        {pg::cid::StageDisplayState, "FULL_SCREEN_INTERACTIVE", "fullScreenInteractive"},
        {pg::cid::FocusDirection, "BOTTOM", "bottom"},
        {pg::cid::NativeWindowType, "LIGHTWEIGHT", "lightweight"},
        {pg::cid::NativeWindowSystemChrome, "ALTERNATE", "alternate"},
        {pg::cid::NativeWindowDisplayState, "MINIMIZED", "minimized"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(constant(c.cid, c.name)), c.value) << c.name;
}

} // namespace
} // namespace ovrik::test
