// The native menu and item objects over platform menus the test writes (items, parents,
// submenus) and over this host's empty ones: the wrappers a platform menu or item finds,
// the events going down to the items and rising through the menus, the forwarding of
// "select" listeners, and the platform's selection entry with its user-action flag.
#include "testsupport/PlayerApiTest.h"

#include "api/desktop/menus/MenuItemObject.h"
#include "api/desktop/menus/MenuObject.h"
#include "player/host/NativeMenus.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

// A platform menu that keeps up to eight items, in its own scanned memory.
class TestMenu final : public vello::Menu {
public:
    explicit TestMenu(vello::CorePlayer* player)
        : Menu(player)
    {
    }
    int32_t menuQuery() override { return 0; }
    int32_t getNumItems() override { return m_count; }
    vello::MenuItem* addItemAt(vello::MenuItem* item, int32_t) override
    {
        m_items[m_count++] = item;
        return item;
    }
    vello::MenuItem* getItemAt(int32_t index) override
    {
        return index >= 0 && index < m_count ? m_items[index] : nullptr;
    }
    vello::MenuItem* removeItemAt(int32_t) override { return nullptr; }
    void menuHook() override {}
    vello::Menu* getParent() override { return m_parent; }

    vello::MenuItem* m_items[8] = {};
    int32_t m_count = 0;
    vello::Menu* m_parent = nullptr;
};

// A platform item that knows its menu and its submenu.
class TestItem final : public vello::MenuItem {
public:
    TestItem(vello::CorePlayer* player, vello::MenuItemEventManager* manager)
        : MenuItem(player, manager, 0)
    {
    }
    int32_t itemQueryA() override { return 0; }
    int32_t itemQueryB() override { return 0; }
    int32_t itemQueryC() override { return 0; }
    void itemHookA(int32_t) override {}
    int32_t itemQueryD() override { return 0; }
    void itemHookB(int32_t) override {}
    vello::VelloString getLabel() override { return {}; }
    void setLabel(const vello::VelloString&, ScriptObject*) override {}
    int32_t itemQueryE() override { return 0; }
    void itemHookC(int32_t) override {}
    int32_t itemQueryF() override { return 0; }
    void itemHookD(int32_t) override {}
    int32_t itemQueryG() override { return 0; }
    void itemHookE(int32_t) override {}
    int32_t itemQueryH() override { return 0; }
    void itemHookF(int32_t) override {}
    int32_t itemQueryI() override { return 0; }
    void itemHookG(int32_t) override {}
    int32_t itemQueryJ() override { return 0; }
    vello::Menu* getSubmenu() override { return m_submenu; }
    vello::Menu* getMenu() override { return m_menu; }

    vello::Menu* m_submenu = nullptr;
    vello::Menu* m_menu = nullptr;
};

class MenuObjectsTest : public PlayerApiTest {
protected:
    // top holds `opener`, whose submenu `sub` holds `leaf`; each platform object has its
    // wrapper, the items' made by their menus.
    struct Tree {
        TestMenu* top;
        TestMenu* sub;
        TestItem* opener;
        TestItem* leaf;
        MenuObject* topObject;
        MenuObject* subObject;
        MenuItemObject* openerObject;
        MenuItemObject* leafObject;
    };
    TestMenu* newMenu() { return new (gc(), kFlags) TestMenu(&player); }
    TestItem* newItem(TestMenu* menu)
    {
        auto* item = new (gc(), kFlags) TestItem(&player, vello::MenuItemEventManagerTarmo::create(&player));
        item->m_menu = menu;
        menu->addItem(item);
        return item;
    }
    Tree tree()
    {
        Tree t{};
        t.top = newMenu();
        t.sub = newMenu();
        t.sub->m_parent = t.top;
        t.opener = newItem(t.top);
        t.opener->m_submenu = t.sub;
        t.leaf = newItem(t.sub);
        EXPECT_EQ(asMovie([&] {
                      t.topObject = MenuObject::fromMenu(t.top, toplevel->getPlayerClass(pg::cid::NativeMenu));
                      t.subObject = MenuObject::fromMenu(t.sub, t.topObject);
                      t.openerObject = t.topObject->getItemAt(0);
                      t.leafObject = t.subObject->getItemAt(0);
                  }),
                  nullptr);
        EXPECT_NE(t.leafObject, nullptr);
        return t;
    }
    // A listener recording `name`, then running `action` on the event.
    RecordingFunction* listener(const char* name, std::function<void(EventObject*)> action = {})
    {
        RecordingFunction* made = function(name);
        if (action)
            recordings.recordings[made].action = [action](Atom event) { action(atomPtr<EventObject>(event)); };
        return made;
    }
    // The platform's choice of an item: its event manager's entry.
    int32_t choose(TestItem* item, uint8_t userAction = 1)
    {
        return item->eventManager()->dispatchSelect(userAction);
    }
};

TEST_F(MenuObjectsTest, ASelectionRisesFromTheItemThroughItsMenusUntilStopped)
{
    enum Listener { kLeaf = 1, kSub = 2, kTop = 4 };
    struct Case {
        const char* what;
        int listening;
        const char* stopper;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"every level listens", kLeaf | kSub | kTop, nullptr, {"leaf", "sub", "top"}},
        {"a menu without a listener still rises to its parent", kLeaf | kTop, nullptr, {"leaf", "top"}},
        {"only the top listens", kTop, nullptr, {"top"}},
        {"the item stops the rise", kLeaf | kSub | kTop, "leaf", {"leaf"}},
        {"the submenu stops it at its level", kLeaf | kSub | kTop, "sub", {"leaf", "sub"}},
    };
    for (const Case& c : cases) {
        Tree t = tree();
        calls.clear();
        std::vector<std::string> seen;
        const auto record = [&](const char* name) {
            return [&, name](EventObject* event) {
                // The target stays the chosen item while the current target moves up.
                seen.push_back(std::string(name) + (event->m_target == t.leafObject ? " leaf" : " other") +
                               (event->m_currentTarget == t.leafObject  ? " at leaf"
                                : event->m_currentTarget == t.subObject ? " at sub"
                                : event->m_currentTarget == t.topObject ? " at top"
                                                                        : " elsewhere"));
                // Not cancelable: preventing changes nothing.
                event->preventDefault();
                if (c.stopper && std::string(c.stopper) == name)
                    event->stopPropagation();
            };
        };
        if (c.listening & kLeaf)
            add(t.leafObject, "select", listener("leaf", record("leaf")));
        if (c.listening & kSub)
            add(t.subObject, "select", listener("sub", record("sub")));
        if (c.listening & kTop)
            add(t.topObject, "select", listener("top", record("top")));
        EXPECT_EQ(choose(t.leaf), 0) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        for (const std::string& line : seen) {
            const std::string name = line.substr(0, line.find(' '));
            EXPECT_EQ(line, name + " leaf at " + name) << c.what;
        }
    }
}

TEST_F(MenuObjectsTest, AMenuEventGoesToTheMenuThenToEachItemUntilTheMenuStopsIt)
{
    struct Case {
        const char* what;
        bool menuListens;
        bool menuStops;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the menu, then each item its own event", true, false, {"top", "opener", "second"}},
        {"a menu without a listener still walks its items", false, false, {"opener", "second"}},
        {"the menu's stop ends the walk", true, true, {"top"}},
    };
    for (const Case& c : cases) {
        Tree t = tree();
        newItem(t.top);
        MenuItemObject* second = nullptr;
        ASSERT_EQ(asMovie([&] { second = t.topObject->getItemAt(1); }), nullptr);
        calls.clear();
        EventObject* menuEvent = nullptr;
        if (c.menuListens) {
            add(t.topObject, "preparing", listener("top", [&](EventObject* event) {
                    menuEvent = event;
                    event->preventDefault();
                    if (c.menuStops)
                        event->stopPropagation();
                }));
        }
        std::vector<EventObject*> itemEvents;
        const auto keep = [&](EventObject* event) { itemEvents.push_back(event); };
        add(t.openerObject, "preparing", listener("opener", keep));
        add(second, "preparing", listener("second", keep));
        add(t.leafObject, "preparing", listener("leaf", keep));
        EXPECT_FALSE(t.topObject->dispatchPreparing()) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        for (EventObject* event : itemEvents)
            EXPECT_NE(event, menuEvent) << c.what << ": an item gets an event of its own";
    }
    Tree t = tree();
    add(t.topObject, "displaying", listener("displaying"));
    calls.clear();
    EXPECT_FALSE(t.topObject->dispatchDisplaying());
    EXPECT_EQ(calls, std::vector<std::string>{"displaying"});
}

TEST_F(MenuObjectsTest, TheFirstSelectListenerIsForwardedOnceToTheSubmenus)
{
    Tree t = tree();
    add(t.topObject, "preparing", function("other"));
    EXPECT_FALSE(t.topObject->selectForwarded()) << "another type forwards nothing";
    EXPECT_FALSE(t.subObject->selectForwarded());

    add(t.topObject, "select", function("first"));
    EXPECT_TRUE(t.topObject->selectForwarded());
    EXPECT_TRUE(t.subObject->selectForwarded()) << "the opener's submenu got it";

    // A new submenu under the opener: a second listener forwards nothing to it.
    TestMenu* later = newMenu();
    t.opener->m_submenu = later;
    add(t.topObject, "select", function("second"));
    MenuObject* laterObject = nullptr;
    ASSERT_EQ(asMovie([&] { laterObject = t.openerObject->getSubmenu(); }), nullptr);
    ASSERT_NE(laterObject, nullptr);
    EXPECT_FALSE(laterObject->selectForwarded());
}

TEST_F(MenuObjectsTest, PlatformObjectsFindTheirWrappersAndMakeOnlyMissingOnes)
{
    Tree t = tree();
    EXPECT_EQ(MenuObject::fromMenu(t.top, t.leafObject), t.topObject) << "an owned menu makes nothing";
    EXPECT_EQ(MenuObject::fromMenu(nullptr, t.leafObject), nullptr);
    EXPECT_EQ(t.subObject->getParentMenu(), t.topObject);
    EXPECT_EQ(t.topObject->getParentMenu(), nullptr);
    EXPECT_EQ(t.openerObject->getSubmenu(), t.subObject);
    EXPECT_EQ(t.leafObject->getMenu(), t.subObject);
    EXPECT_EQ(t.leafObject->label(), nullptr) << "a wrapper starts without label";
    EXPECT_FALSE(t.leafObject->isSeparator());
    EXPECT_EQ(t.topObject->numItems(), 1u);

    // A second read finds the same wrapper and leaves the list alone; a wrapper made for
    // an earlier index goes before the later ones.
    EXPECT_EQ(t.topObject->getItemAt(0), t.openerObject);
    EXPECT_EQ(t.topObject->items().length(), 1u);
    newItem(t.top);
    newItem(t.top);
    MenuItemObject* third = nullptr;
    MenuItemObject* second = nullptr;
    ASSERT_EQ(asMovie([&] {
                  third = t.topObject->getItemAt(2);
                  second = t.topObject->getItemAt(1);
              }),
              nullptr);
    EXPECT_EQ(t.topObject->getItemAt(5), nullptr);
    ASSERT_EQ(t.topObject->items().length(), 3u);
    EXPECT_EQ(t.topObject->items().get(0), t.openerObject);
    EXPECT_EQ(t.topObject->items().get(1), second);
    EXPECT_EQ(t.topObject->items().get(2), third);
}

TEST_F(MenuObjectsTest, ThisHostsMenusAreEmptyAndAMenuMakesItsPlatformMenuOnce)
{
    auto* menu = dynamic_cast<MenuObject*>(construct(pg::cid::NativeMenu));
    auto* item = dynamic_cast<MenuItemObject*>(construct(pg::cid::NativeMenuItem));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item, nullptr);
    vello::Menu* platform = menu->getMenu();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(menu->getMenu(), platform) << "made once";
    EXPECT_EQ(platform->getScriptObject(), menu);
    EXPECT_EQ(menu->numItems(), 0u);
    EXPECT_EQ(menu->getItemAt(0), nullptr);
    EXPECT_EQ(menu->getParentMenu(), nullptr);
    EXPECT_EQ(item->getSubmenu(), nullptr);
    EXPECT_EQ(item->getMenu(), nullptr);
    vello::MenuItem* platformItem = item->getMenuItem();
    ASSERT_NE(platformItem, nullptr);
    EXPECT_EQ(item->getMenuItem(), platformItem);
    EXPECT_EQ(platformItem->eventManager()->getTarmoManager()->getTarget(), item) << "its manager names it";
}

TEST_F(MenuObjectsTest, ThePlatformsSelectionRaisesTheUserActionFlagForTheListeners)
{
    Tree t = tree();
    std::vector<bool> flags;
    add(t.leafObject, "select",
        listener("leaf", [&](EventObject*) { flags.push_back(player.pointer().m_userEvent); }));
    EXPECT_EQ(choose(t.leaf, 1), 0) << "not cancelable";
    EXPECT_EQ(choose(t.leaf, 0), 0);
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(player.pointer().m_userEvent) << "lowered after";

    player.attachAvmCore(nullptr);
    EXPECT_EQ(choose(t.leaf, 1), 0) << "without a core";
    player.attachAvmCore(&core);
    EXPECT_EQ(flags.size(), 2u) << "nothing was dispatched";
    EXPECT_FALSE(player.pointer().m_userEvent);
}

} // namespace
} // namespace ovrik::test
