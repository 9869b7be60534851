#include "player/host/NativeMenus.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/host/CorePlayer.h"

#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"

#include "memory/GC.h"

namespace vello {

namespace {

// Zeroed and scanned; counted objects are finalised and counted besides.
constexpr Gelmo::GCAllocFlags kMenuAllocFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

} // namespace

// --- Menu ---

Menu::~Menu()
{
    m_player = nullptr;
    m_scriptObject.clear();
}

MenuItem* Menu::addItem(MenuItem* item)
{
    return addItemAt(item, getNumItems());
}

bool Menu::containsItem(MenuItem* item)
{
    return getItemIndex(item) != -1;
}

MenuItem* Menu::getItemByName(ovrik::String* name)
{
    for (int32_t i = 0, count = getNumItems(); i < count; ++i) {
        MenuItem* item = getItemAt(i);
        ovrik::String* itemName = item ? item->getName() : nullptr;
        if (name && itemName ? name->equals(itemName) : name == itemName)
            return item;
    }
    return nullptr;
}

int32_t Menu::getItemIndex(MenuItem* item)
{
    for (int32_t i = 0, count = getNumItems(); i < count; ++i) {
        if (getItemAt(i) == item)
            return i;
    }
    return -1;
}

MenuItem* Menu::removeItem(MenuItem* item)
{
    const int32_t index = getItemIndex(item);
    return index == -1 ? nullptr : removeItemAt(index);
}

ovrik::ScriptObject* Menu::getScriptObject()
{
    return m_scriptObject;
}

void Menu::setScriptObject(ovrik::ScriptObject* object)
{
    m_scriptObject = object;
}

CTMenu* CTMenu::create(CorePlayer* player)
{
    return new (player->gc(), kMenuAllocFlags) CTMenu(player);
}

// --- Event managers ---

MenuItemEventManager::~MenuItemEventManager()
{
    m_player = nullptr;
}

MenuItemEventManagerTarmo* MenuItemEventManagerTarmo::create(CorePlayer* player)
{
    return new (player->gc(), kMenuAllocFlags) MenuItemEventManagerTarmo(player);
}

MenuItemEventManagerTarmo::~MenuItemEventManagerTarmo()
{
    m_target.clear();
}

int32_t MenuItemEventManagerTarmo::dispatchSelect(uint8_t userAction)
{
    CorePlayer* const player = this->player();
    // The flag goes down however the dispatch ends, a script error unwinding through it
    // included.
    struct UserAction {
        bool* flag;
        ~UserAction()
        {
            if (flag)
                *flag = false;
        }
    } raised{userAction && player ? &player->pointer().m_userEvent : nullptr};
    if (raised.flag)
        *raised.flag = true;
    if (!player || !player->avmCore() || !m_target)
        return 0;
    return dispatchMenuItemObjectSelect(m_target) ? 1 : 0;
}

void MenuItemEventManagerTarmo::setTarget(ovrik::ScriptObject* object)
{
    m_target = object;
}

// --- Items ---

MenuItem::MenuItem(CorePlayer* player, MenuItemEventManager* eventManager, uint8_t itemFlag)
    : m_player(player)
    , m_eventManager(eventManager)
    , m_itemFlag(itemFlag)
{
}

MenuItem::~MenuItem()
{
    m_player = nullptr;
    m_eventManager.clear();
    m_name.clear();
    m_itemFlag = 0;
}

ovrik::String* MenuItem::getName()
{
    return m_name;
}

void MenuItem::setName(ovrik::String* name)
{
    m_name = name;
}

CTMenuItem* CTMenuItem::create(CorePlayer* player, MenuItemEventManager* eventManager, uint8_t itemFlag)
{
    return new (player->gc(), kMenuAllocFlags) CTMenuItem(player, eventManager, itemFlag);
}

CTMenuItem::~CTMenuItem() = default;

} // namespace vello
