// The application icons as a script sees them: without a platform icon (this machine's
// case) and with a recording one the test writes, the window icon made by the runtime,
// the refusals of script construction and of the abstract accessors, and the
// notification types.
#include "api/desktop/menus/IconObjects.h"
#include "api/desktop/menus/MenuObject.h"
#include "api/display/BitmapDataObject.h"
#include "testsupport/PlayerApiTest.h"

#include "memory/SystemAlloc.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/Aot.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ovrik::test {
namespace {

// What a platform icon was told, for the test to read after the icon owns it.
struct IconLog {
    std::vector<vello::SBitmapCore*> bitmaps;
    int setBitmapsCalls = 0;
    std::vector<int> bounces;
    std::vector<std::string> tooltips;
    std::vector<vello::Menu*> menus;
};

// Answers the bitmaps it was last given, as a new list each time.
template <class Base>
class RecordingIcon : public Base {
public:
    explicit RecordingIcon(IconLog& log)
        : m_log(log)
    {
    }
    void setBitmaps(vello::SBitmapCore** bitmaps) override
    {
        ++m_log.setBitmapsCalls;
        m_log.bitmaps.clear();
        for (vello::SBitmapCore** entry = bitmaps; *entry; ++entry)
            m_log.bitmaps.push_back(*entry);
        Gelmo::systemFree(bitmaps);
    }
    vello::SBitmapCore** getBitmaps() override
    {
        auto** list = static_cast<vello::SBitmapCore**>(
            Gelmo::systemAlloc(sizeof(vello::SBitmapCore*) * (m_log.bitmaps.size() + 1)));
        for (size_t i = 0; i < m_log.bitmaps.size(); ++i)
            list[i] = m_log.bitmaps[i];
        list[m_log.bitmaps.size()] = nullptr;
        return list;
    }
    int32_t height() override { return 32; }
    int32_t width() override { return 48; }
    void setMenu(vello::Menu* menu) override { m_log.menus.push_back(menu); }

protected:
    IconLog& m_log;
};

class RecordingDockIcon : public RecordingIcon<vello::PlatformDockIcon> {
public:
    using RecordingIcon::RecordingIcon;
    void bounce(BounceKind kind) override { m_log.bounces.push_back(kind); }
};

class RecordingTrayIcon : public RecordingIcon<vello::PlatformSystemTrayIcon> {
public:
    using RecordingIcon::RecordingIcon;
    void setTooltip(const char* text) override { m_log.tooltips.emplace_back(text ? text : "(null)"); }
};

// A window's platform icon: its sizes, and what each bitmaps-changed notification passed.
class RecordingWindowIcon : public vello::PlatformWindowIcon {
public:
    void bitmapsChanged(void* passed) override { notices.push_back(passed); }
    int32_t height() override { return 16; }
    int32_t width() override { return 24; }

    std::vector<void*> notices;
};

class IconsTest : public PlayerApiTest {
protected:
    IconsTest() { player.heapCanvases = true; }

    ClassClosure* playerClass(uint32_t cid)
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(cid); }), nullptr);
        return cls;
    }
    // An icon as the runtime makes it, past the guard against script construction.
    template <class T>
    T* makeNatively(uint32_t cid)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = core.constructNative(toplevel, toplevel->getPlayerClass(cid), ""); }), nullptr);
        return dynamic_cast<T*>(made);
    }
    Atom read(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    // The error number of assigning `value` to `name`; 0 for none.
    int32_t errorOfWrite(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
    int32_t errorOfCall(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        return errorIdOf(asMovie([&] { callMethod(id, receiver, args); }));
    }
    std::string textOf(Atom value)
    {
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    ArrayObject* array(std::vector<Atom> values)
    {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (uint32_t i = 0; i < values.size(); ++i)
            made->setUintProperty(i, values[i]);
        return made;
    }
    ScriptObject* bitmapData() { return constructWith(pg::cid::BitmapData, "iibu", 2, 2, 1, 0xff102030u); }
    vello::SBitmapCore* coreOf(ScriptObject* bitmap) { return static_cast<BitmapDataObject*>(bitmap)->bitmap(); }
};

TEST_F(IconsTest, WithoutAPlatformIconTheIconsAnswerEmpty)
{
    auto* const dock = makeNatively<DockIconObject>(pg::cid::DockIcon);
    auto* const tray = makeNatively<SystemTrayIconObject>(pg::cid::SystemTrayIcon);
    ASSERT_NE(dock, nullptr);
    ASSERT_NE(tray, nullptr);
    ScriptObject* const menu = construct(pg::cid::NativeMenu);
    for (ScriptObject* icon : {static_cast<ScriptObject*>(dock), static_cast<ScriptObject*>(tray)}) {
        EXPECT_EQ(AvmCore::toNumber(read(icon, "width")), 0.0);
        EXPECT_EQ(AvmCore::toNumber(read(icon, "height")), 0.0);
        const Atom first = read(icon, "bitmaps");
        const Atom second = read(icon, "bitmaps");
        ASSERT_TRUE(isObject(first));
        EXPECT_EQ(atomPtr<ArrayObject>(first)->getLength(), 0u);
        EXPECT_NE(first, second) << "a new array on every read";
        EXPECT_EQ(errorOfWrite(icon, "bitmaps", nullObjectAtom), 0);
        EXPECT_EQ(errorOfWrite(icon, "bitmaps", array({stringAtom(str("x"))})->atom()), 0);
        EXPECT_EQ(errorOfWrite(icon, "menu", menu->atom()), 0);
        EXPECT_TRUE(isNull(read(icon, "menu")));
    }
    EXPECT_EQ(errorOfCall(pg::mid::DockIcon_bounce, dock, {nullObjectAtom}), 0);

    EXPECT_TRUE(isNull(read(tray, "tooltip")));
    const std::string tip(64, 't');
    EXPECT_EQ(errorOfWrite(tray, "tooltip", stringAtom(str(tip.c_str()))), 0);
    EXPECT_EQ(textOf(read(tray, "tooltip")), tip);

    // A Number constant: its storage is a double.
    auto* const trayClass = static_cast<SystemTrayIconClass*>(playerClass(pg::cid::SystemTrayIcon));
    EXPECT_EQ(AvmCore::toNumber(read(trayClass, "MAX_TIP_LENGTH")), 63.0);
    static_assert(std::is_same_v<decltype(trayClass->m_slots.MAX_TIP_LENGTH), double>);
    EXPECT_EQ(trayClass->m_slots.MAX_TIP_LENGTH, 63.0);
    EXPECT_EQ(textOf(read(playerClass(pg::cid::NotificationType), "INFORMATIONAL")), "informational");
    EXPECT_EQ(textOf(read(playerClass(pg::cid::NotificationType), "CRITICAL")), "critical");
}

TEST_F(IconsTest, OnlyTheRuntimeMakesIconsAndTheAbstractOnesRefuse)
{
    for (uint32_t cid : {pg::cid::InteractiveIcon, pg::cid::DockIcon, pg::cid::SystemTrayIcon, pg::cid::NativeWindowIcon})
        EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(toplevel->getPlayerClass(cid), ""); })), 2012)
            << cid;

    // A plain icon keeps the very array it is given.
    ScriptObject* const icon = construct(pg::cid::Icon);
    ASSERT_NE(dynamic_cast<IconObject*>(icon), nullptr);
    ArrayObject* const bitmaps = array({});
    EXPECT_EQ(errorOfWrite(icon, "bitmaps", bitmaps->atom()), 0);
    EXPECT_EQ(read(icon, "bitmaps"), bitmaps->atom());

    auto* const abstract = makeNatively<InteractiveIconObject>(pg::cid::InteractiveIcon);
    ASSERT_NE(abstract, nullptr);
    for (uint32_t id : {pg::mid::InteractiveIcon_get_bitmaps, pg::mid::InteractiveIcon_get_width,
                        pg::mid::InteractiveIcon_get_height})
        EXPECT_EQ(errorOfCall(id, abstract), 2071) << id;
    ExceptionRecord* const thrown =
        asMovie([&] { callMethod(pg::mid::InteractiveIcon_set_bitmaps, abstract, {bitmaps->atom()}); });
    EXPECT_EQ(errorIdOf(thrown), 2071);
    EXPECT_EQ(textOf(toplevel->getPublicProperty(thrown->atom(), str("message"))),
              "Error #2071: The Stage class does not implement this property or method.");

    auto* const window = makeNatively<WindowIconObject>(pg::cid::NativeWindowIcon);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(AvmCore::toNumber(read(window, "width")), 0.0);
    EXPECT_EQ(AvmCore::toNumber(read(window, "height")), 0.0);
    EXPECT_TRUE(isNull(read(window, "bitmaps")));
    EXPECT_EQ(errorOfWrite(window, "bitmaps", bitmaps->atom()), 0);
    EXPECT_EQ(read(window, "bitmaps"), bitmaps->atom());
}

TEST_F(IconsTest, AWindowIconAnswersItsPlatformIconsSizesAndTellsItOfNewBitmaps)
{
    auto* const window = makeNatively<WindowIconObject>(pg::cid::NativeWindowIcon);
    ASSERT_NE(window, nullptr);
    RecordingWindowIcon platform;
    window->setPlatformIcon(&platform);
    EXPECT_EQ(AvmCore::toNumber(read(window, "width")), 24.0);
    EXPECT_EQ(AvmCore::toNumber(read(window, "height")), 16.0);
    ArrayObject* const bitmaps = array({bitmapData()->atom()});
    EXPECT_EQ(errorOfWrite(window, "bitmaps", bitmaps->atom()), 0);
    EXPECT_EQ(read(window, "bitmaps"), bitmaps->atom()) << "the array itself, not a copy";
    EXPECT_EQ(platform.notices, (std::vector<void*>{nullptr})) << "told once, with no list";
    EXPECT_EQ(errorOfWrite(window, "bitmaps", nullObjectAtom), 0);
    EXPECT_TRUE(isNull(read(window, "bitmaps")));
    EXPECT_EQ(platform.notices.size(), 2u);
    window->setPlatformIcon(nullptr);
}

TEST_F(IconsTest, APlatformIconTakesTheBitmapCoresAndAnswersThemBack)
{
    IconLog log;
    auto* const dock = makeNatively<DockIconObject>(pg::cid::DockIcon);
    ASSERT_NE(dock, nullptr);
    dock->setPlatformIcon(std::make_unique<RecordingDockIcon>(log));
    EXPECT_EQ(AvmCore::toNumber(read(dock, "width")), 48.0);
    EXPECT_EQ(AvmCore::toNumber(read(dock, "height")), 32.0);

    ScriptObject* const data = bitmapData();
    ScriptObject* const shown = constructWith(pg::cid::Bitmap, "o", bitmapData());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(errorOfWrite(dock, "bitmaps", array({data->atom(), shown->atom()})->atom()), 0);
    ASSERT_EQ(log.bitmaps.size(), 2u);
    EXPECT_EQ(log.bitmaps[0], coreOf(data));

    const Atom back = read(dock, "bitmaps");
    ASSERT_TRUE(isObject(back));
    auto* const backArray = atomPtr<ArrayObject>(back);
    ASSERT_EQ(backArray->getLength(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        auto* const made = dynamic_cast<BitmapDataObject*>(atomPtr<ScriptObject>(backArray->getUintProperty(i)));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->bitmap(), log.bitmaps[i]);
    }

    const int callsBefore = log.setBitmapsCalls;
    ExceptionRecord* const wrong = asMovie([&] {
        toplevel->setPublicProperty(dock, str("bitmaps"), array({stringAtom(str("BitmapData"))})->atom());
    });
    EXPECT_EQ(errorIdOf(wrong), 2005);
    EXPECT_EQ(textOf(toplevel->getPublicProperty(wrong->atom(), str("message"))),
              "Error #2005: Parameter 0 is of the incorrect type. Should be type BitmapData.");
    EXPECT_EQ(log.setBitmapsCalls, callsBefore);
    EXPECT_EQ(errorOfWrite(dock, "bitmaps", nullObjectAtom), 2007);
}

TEST_F(IconsTest, ABounceIsCriticalOnlyForTheInternedText)
{
    IconLog log;
    auto* const dock = makeNatively<DockIconObject>(pg::cid::DockIcon);
    ASSERT_NE(dock, nullptr);
    dock->setPlatformIcon(std::make_unique<RecordingDockIcon>(log));
    const Atom critical = read(playerClass(pg::cid::NotificationType), "CRITICAL");
    String* const computed = core.concatStrings(str("crit"), core.newStringLatin1("ical"));
    ASSERT_NE(computed, atomPtr<String>(critical));
    EXPECT_EQ(errorOfCall(pg::mid::DockIcon_bounce, dock, {critical}), 0);
    EXPECT_EQ(errorOfCall(pg::mid::DockIcon_bounce, dock, {stringAtom(computed)}), 0);
    EXPECT_EQ(errorOfCall(pg::mid::DockIcon_bounce, dock, {stringAtom(str("informational"))}), 0);
    EXPECT_EQ(errorOfCall(pg::mid::DockIcon_bounce, dock), 0);
    EXPECT_EQ(log.bounces, (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(errorOfCall(pg::mid::DockIcon_bounce, dock, {nullObjectAtom}), 2007);
}

TEST_F(IconsTest, APlatformIconGetsTheMenusAndTheWholeTooltip)
{
    IconLog log;
    auto* const dock = makeNatively<DockIconObject>(pg::cid::DockIcon);
    auto* const tray = makeNatively<SystemTrayIconObject>(pg::cid::SystemTrayIcon);
    ASSERT_NE(dock, nullptr);
    ASSERT_NE(tray, nullptr);
    dock->setPlatformIcon(std::make_unique<RecordingDockIcon>(log));
    tray->setPlatformIcon(std::make_unique<RecordingTrayIcon>(log));
    auto* const menu = dynamic_cast<MenuObject*>(construct(pg::cid::NativeMenu));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(errorOfWrite(dock, "menu", menu->atom()), 0);
    EXPECT_EQ(errorOfWrite(tray, "menu", menu->atom()), 0);
    EXPECT_EQ(read(dock, "menu"), menu->atom());
    EXPECT_EQ(read(tray, "menu"), menu->atom());
    EXPECT_EQ(errorOfWrite(tray, "menu", nullObjectAtom), 0);
    ASSERT_EQ(log.menus.size(), 3u);
    EXPECT_NE(log.menus[0], nullptr);
    EXPECT_EQ(log.menus[0], menu->getMenu());
    EXPECT_EQ(log.menus[1], menu->getMenu());
    EXPECT_EQ(log.menus[2], nullptr);

    const std::string tip(64, 'w');
    EXPECT_EQ(errorOfWrite(tray, "tooltip", stringAtom(str(tip.c_str()))), 0);
    EXPECT_EQ(log.tooltips, (std::vector<std::string>{tip}));
}

TEST_F(IconsTest, IconsAreEventDispatchersThroughTheInterface)
{
    auto* const tray = makeNatively<SystemTrayIconObject>(pg::cid::SystemTrayIcon);
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(AvmCore::istype(tray->atom(), toplevel->getPlayerClassTraits(pg::cid::IEventDispatcher)));
    RecordingFunction* const listener = function("click");
    EXPECT_EQ(asMovie([&] {
                  aotCallInterface(methodEnv(pg::mid::EventDispatcher_addEventListener, tray), tray,
                                   pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("click")),
                                   wordOfPointer(listener), wordOfBool(false), wordOfInt(0), wordOfBool(false));
              }),
              nullptr);
    EXPECT_TRUE(tray->hasEventListener(str("click")));
}

} // namespace
} // namespace ovrik::test
