// The platform menus: the item algorithms of a menu over a menu that keeps its items,
// the empty menu and fixed item of this host, and the event manager's selection.
#include "player/host/NativeMenus.h"

#include "player/host/CorePlayer.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/core/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

// A menu that keeps its items, with the calls of its abstract operations counted.
class ListMenu final : public Menu {
public:
    explicit ListMenu(CorePlayer* player)
        : Menu(player)
    {
    }

    int32_t menuQuery() override { return 0; }
    int32_t getNumItems() override
    {
        ++m_countCalls;
        return int32_t(m_items.size());
    }
    MenuItem* addItemAt(MenuItem* item, int32_t index) override
    {
        m_items.insert(m_items.begin() + index, item);
        return item;
    }
    MenuItem* getItemAt(int32_t index) override { return m_items.at(size_t(index)); }
    MenuItem* removeItemAt(int32_t index) override
    {
        ++m_removeCalls;
        MenuItem* item = m_items.at(size_t(index));
        m_items.erase(m_items.begin() + index);
        return item;
    }
    void menuHook() override {}
    Menu* getParent() override { return nullptr; }

    std::vector<MenuItem*> m_items;
    int m_countCalls = 0;
    int m_removeCalls = 0;
};

class NativeMenusTest : public coretest::ObjectModelTest {
protected:
    NativeMenusTest() { player.attachAvmCore(&core); }
    ~NativeMenusTest() override { player.attachAvmCore(nullptr); }

    CTMenuItem* newItem(const char* name)
    {
        CTMenuItem* item = CTMenuItem::create(&player, MenuItemEventManagerTarmo::create(&player), 0);
        if (name)
            item->setName(core.newStringLatin1(name));
        return item;
    }

    CorePlayer player{gc()};
};

TEST_F(NativeMenusTest, ItemsAreFoundByNameAndIdentityAndRemovedOnlyWhenHeld)
{
    auto* menu = new (gc(), kFlags) ListMenu(&player);
    CTMenuItem* unnamed = newItem(nullptr);
    CTMenuItem* named = newItem("open");
    CTMenuItem* absent = newItem("open");
    EXPECT_EQ(menu->addItem(unnamed), unnamed);
    EXPECT_EQ(menu->addItem(named), named);
    EXPECT_EQ(menu->m_items, (std::vector<MenuItem*>{unnamed, named})) << "added at the end";

    const struct {
        ovrik::String* name;
        MenuItem* found;
        const char* what;
    } names[] = {
        {nullptr, unnamed, "null finds the item without a name"},
        {core.newStringLatin1("open"), named, "an equal string, not the same one"},
        {core.newStringLatin1("x"), nullptr, "no item of that name; the unnamed one does not match"},
    };
    for (const auto& c : names) {
        menu->m_countCalls = 0;
        EXPECT_EQ(menu->getItemByName(c.name), c.found) << c.what;
        EXPECT_EQ(menu->m_countCalls, 1) << c.what << ": the count is asked once";
    }

    EXPECT_EQ(menu->getItemIndex(named), 1);
    EXPECT_EQ(menu->getItemIndex(absent), -1) << "an item of the same name is another item";
    EXPECT_TRUE(menu->containsItem(unnamed));
    EXPECT_FALSE(menu->containsItem(absent));
    EXPECT_EQ(menu->removeItem(absent), nullptr);
    EXPECT_EQ(menu->m_removeCalls, 0) << "nothing to remove";
    EXPECT_EQ(menu->removeItem(unnamed), unnamed);
    EXPECT_EQ(menu->m_removeCalls, 1);
    EXPECT_EQ(menu->m_items, std::vector<MenuItem*>{named});
}

TEST_F(NativeMenusTest, AMenuOfThisHostKeepsNoItemAndAnItemAnswersFixedValues)
{
    CTMenu* menu = CTMenu::create(&player);
    EXPECT_EQ(menu->player(), &player);
    EXPECT_EQ(menu->getScriptObject(), nullptr);
    ovrik::ScriptObject* object = newObject();
    menu->setScriptObject(object);
    EXPECT_EQ(menu->getScriptObject(), object);
    EXPECT_EQ(object->refCount(), 1u) << "held through the counting barrier";

    CTMenuItem* item = newItem("open");
    EXPECT_EQ(menu->addItem(item), nullptr);
    EXPECT_EQ(menu->getNumItems(), 0) << "added, and dropped";
    EXPECT_FALSE(menu->containsItem(item));
    EXPECT_EQ(menu->getItemByName(item->getName()), nullptr);
    EXPECT_EQ(menu->getItemAt(0), nullptr);
    EXPECT_EQ(menu->removeItem(item), nullptr);
    EXPECT_EQ(menu->menuQuery(), 0);
    EXPECT_EQ(menu->getParent(), nullptr);
    EXPECT_EQ(item->getSubmenu(), nullptr);
    EXPECT_EQ(item->getMenu(), nullptr);

    const std::vector<int32_t> answers = {item->itemQueryA(), item->itemQueryB(), item->itemQueryC(),
                                          item->itemQueryD(), item->itemQueryE(), item->itemQueryF(),
                                          item->itemQueryG(), item->itemQueryH(), item->itemQueryI(),
                                          item->itemQueryJ()};
    EXPECT_EQ(answers, (std::vector<int32_t>{0, 0, 1, 1, 0, 0, 0, 0, 0, 1}));
    item->setLabel(VelloString("Open"), object);
    EXPECT_STREQ(item->getLabel().c_str(), "") << "not kept";
    EXPECT_EQ(item->itemFlag(), 0);
    EXPECT_EQ(item->getName()->refCount(), 1u);
    EXPECT_EQ(item->eventManager()->refCount(), 1u);
    item->setName(nullptr);
    EXPECT_EQ(item->getName(), nullptr);
}

TEST_F(NativeMenusTest, ASelectionLowersTheUserActionFlagWhateverItsTargetIs)
{
    ovrik::ScriptObject* object = newObject();
    MenuItemEventManagerTarmo* manager = MenuItemEventManagerTarmo::create(&player);
    EXPECT_EQ(manager->eventHook(), 0);
    EXPECT_EQ(manager->getTarmoManager(), manager);

    EXPECT_EQ(manager->dispatchSelect(1), 0) << "no target";
    EXPECT_FALSE(player.pointer().m_userEvent) << "cleared without a target too";

    manager->setTarget(object);
    EXPECT_EQ(manager->getTarget(), object);
    EXPECT_EQ(object->refCount(), 1u) << "held through the counting barrier";
    for (const uint8_t userAction : {uint8_t(1), uint8_t(7), uint8_t(0)}) {
        EXPECT_EQ(manager->dispatchSelect(userAction), 0) << int(userAction) << ": an object that is no menu item";
        EXPECT_FALSE(player.pointer().m_userEvent) << int(userAction);
    }

    player.attachAvmCore(nullptr);
    EXPECT_EQ(manager->dispatchSelect(1), 0) << "a player without a core dispatches nothing";
    EXPECT_FALSE(player.pointer().m_userEvent);
}

} // namespace
} // namespace vello
