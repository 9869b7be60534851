#include "api/display/InteractiveObject.h"

#include "api/display/ApplicationEditCommand.h"
#include "api/display/SimpleButtonObject.h"
#include "api/display/SpriteObject.h"

#include "api/events/StandInCalls.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerSeams.h"
#include "player/host/ResourceManager.h"
#include "player/host/View.h"
#include "player/host/ViewSeams.h"
#include "player/script3/PlayerTables.h"
#include "player/textfields/RichEdit.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "memory/WriteBarrier.h"

#include <cstring>
#include <string>

namespace ovrik {

Atom InteractiveObjectClass::construct(int32_t argc, Atom* argv)
{
    // The class object of a script subclass or of a player class below this one may be
    // of this kind too: only this class itself refuses.
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!toplevel || ivtable()->traits() != toplevel->getPlayerClassTraits(playerglobal::cid::InteractiveObject))
        return DisplayObjectClassBase::construct(argc, argv);
    ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable()->traits()));
}

InteractiveObject::~InteractiveObject()
{
    Gelmo::GC::clearRC(&m_softKeyboardArea);
    Gelmo::GC::clearRC(&m_contextMenu);
    for (ScriptObject** item : {&m_cutItem, &m_copyItem, &m_deleteItem, &m_pasteItem, &m_selectAllItem})
        Gelmo::GC::clearRC(item);
    Gelmo::GC::clearRC(&m_accessibilityImplementation);
}

void InteractiveObject::setFlagProperty(int32_t code, bool value)
{
    recordStandInCall(this, "InteractiveObject::setFlagProperty", {std::to_string(code), describeBool(value)});
    const auto bit = uint8_t(1u << code);
    m_namedFlagsSet |= bit;
    m_namedFlagsValue = value ? m_namedFlagsValue | bit : m_namedFlagsValue & ~bit;
}

bool InteractiveObject::flagProperty(int32_t code, bool fallback) const
{
    const auto bit = uint8_t(1u << code);
    return (m_namedFlagsSet & bit) ? (m_namedFlagsValue & bit) != 0 : fallback;
}

void InteractiveObject::set_mouseEnabled(bool enabled)
{
    if (enabled == get_mouseEnabled())
        return;
    m_displayFlags = enabled ? m_displayFlags | kMouseEnabled : m_displayFlags & ~kMouseEnabled;
    if (vello::DisplayList* list = getDisplayList())
        list->resetHitCache();
}

void InteractiveObject::set_needsSoftKeyboard(bool value)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (toplevel && toplevel->isInstanceOfPlayerClass(atom(), playerglobal::cid::TextField))
        return;
    m_displayFlags = value ? m_displayFlags | kNeedsSoftKeyboard : m_displayFlags & ~kNeedsSoftKeyboard;
}

bool InteractiveObject::requestSoftKeyboard()
{
    if (!get_needsSoftKeyboard())
        return false;
    vello::DisplayList* list = getDisplayList();
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (!list || !list->view || !player)
        return false;
    list->assignFocus(node(), vello::DisplayList::kFocusForSoftKeyboard, false, nullptr);
    auto* const view = dynamic_cast<vello::coreplayer::View*>(list->view);
    if (!view || !view->client().hasSoftKeyboard() || view->client().isKeyboardActive())
        return false;
    return view->raiseSoftKeyboard(this);
}

bool InteractiveObject::get_tabEnabled()
{
    // Sprites and clips have their own rule; text fields theirs (`defaultTabEnabled`).
    if (auto* sprite = dynamic_cast<SpriteObject*>(this))
        return sprite->getTabEnabled();
    return defaultTabEnabled();
}

bool InteractiveObject::defaultTabEnabled()
{
    if (auto* button = dynamic_cast<SimpleButtonObject*>(this))
        return button->tabEnabled();
    return flagProperty(kTabEnabled, false);
}

void InteractiveObject::set_tabEnabled(bool enabled)
{
    const bool before = get_tabEnabled();
    setFlagProperty(kTabEnabled, enabled);
    if (before != enabled)
        dispatchSimpleEvent(core()->internConstantString("tabEnabledChange"), true, false);
}

int32_t InteractiveObject::get_tabIndex()
{
    vello::SObject* own = node();
    return own ? own->attr().tabIndex : -1;
}

void InteractiveObject::set_tabIndex(int32_t index)
{
    if (index < -1)
        playerCore()->throwPlayerError(toplevel()->rangeErrorClass(), errors::kParameterNegative,
                                       core()->internConstantString("tabIndex"), core()->intToString(index));
    vello::SObject* own = node();
    if (!own || own->attr().tabIndex == index)
        return;
    own->setTabIndex(index);
    dispatchSimpleEvent(core()->internConstantString("tabIndexChange"), true, false);
}

Atom InteractiveObject::get_focusRect()
{
    vello::SObject* own = node();
    const int32_t state = own ? own->focusRect() : -1;
    return state < 0 ? nullObjectAtom : booleanAtom(state != 0);
}

void InteractiveObject::set_focusRect(Atom value)
{
    if (vello::SObject* own = node())
        own->setFocusRect(isNullOrUndefined(value) ? -1 : value == trueAtom ? 1 : 0);
}

void InteractiveObject::set_softKeyboardInputAreaOfInterest(ScriptObject* area)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_softKeyboardArea, area);
}

void InteractiveObject::set_accessibilityImplementation(ScriptObject* value)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_accessibilityImplementation, value);
}

void InteractiveObject::_constructInteractiveObject()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (toplevel && vtable()->traits() == toplevel->getPlayerClassTraits(playerglobal::cid::InteractiveObject))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kCantInstantiate,
                               core()->traitsToErrorString(vtable()->traits()));
}

void InteractiveObject::_setContextMenuOwner()
{
    if (auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)))
        player->m_contextMenuOwner = gc()->weakRefFor(this);
}

String* InteractiveObject::_getEditString(String* key)
{
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (!player || !key)
        return core()->newStringUTF8("");
    return core()->newStringUTF8(rsc::ResourceManager::instance(player)->lookupText(vello::VelloString(key).c_str()));
}

// ---- The text context menu's commands and queries.

namespace {

// The edit commands' codes by their interned names: the menu's own names, so a text
// that only spells one is none.
struct EditCommand {
    size_t name;
    int32_t code;
};
constexpr EditCommand kEditCommands[] = {
    {kCutString, 9}, {kCopyString, 10}, {kPasteString, 11}, {kClearString, 6}, {kSelectAllString, 12},
};

// The text field holding the focus of the object's display list.
vello::RichEdit* focusedFieldOf(const DisplayObject& object)
{
    const vello::DisplayList* const list = object.getDisplayList();
    vello::SObject* const node = list ? list->textFocusNode() : nullptr;
    return node ? dynamic_cast<vello::RichEdit*>(node->attr().textEditor.value()) : nullptr;
}

} // namespace

int32_t editCommandCode(PlayerAvmCore* core, String* name)
{
    if (!core || !name)
        return 0;
    for (const EditCommand& command : kEditCommands) {
        if (name == core->playerString(command.name))
            return command.code;
    }
    return 0;
}

// The native application's edit command: the application object asks the active native
// window's stage to run it.
void InteractiveObject::_doCommand(String* name)
{
    auto* const core = dynamic_cast<PlayerAvmCore*>(this->core());
    if (const int32_t code = editCommandCode(core, name))
        applicationDoEditCommand(core->getApplicationRuntime(), code);
}

bool InteractiveObject::_isRichTextEditor()
{
    vello::SObject* const own = node();
    auto* const field = own ? dynamic_cast<vello::RichEdit*>(own->attr().textEditor.value()) : nullptr;
    return field && field->isSelectable();
}

String* InteractiveObject::_getTextLinkAtMouse(ScriptObject* event)
{
    vello::RichEdit* const field = focusedFieldOf(*this);
    if (!field || !event)
        return nullptr;
    auto* const top = dynamic_cast<PlayerToplevel*>(toplevel());
    if (!top)
        return nullptr;
    AvmCore* const avm = core();
    const double x = AvmCore::toNumber(top->getPublicProperty(event->atom(), avm->internConstantString("stageX")));
    const double y = AvmCore::toNumber(top->getPublicProperty(event->atom(), avm->internConstantString("stageY")));
    const char* const link = field->getLinkAtPoint(AvmCore::doubleToInt32(x), AvmCore::doubleToInt32(y), nullptr, true);
    return link ? avm->newStringUTF8(link) : nullptr;
}

bool InteractiveObject::_textCanCut()
{
    const vello::RichEdit* const field = focusedFieldOf(*this);
    return field && field->canCut();
}

bool InteractiveObject::_textCanCopy()
{
    const vello::RichEdit* const field = focusedFieldOf(*this);
    return field && field->canCopy();
}

bool InteractiveObject::_textCanClear()
{
    const vello::RichEdit* const field = focusedFieldOf(*this);
    return field && field->canClear();
}

} // namespace ovrik
