// The display objects' answers to the player about the link between a node and its
// object; see player/display/DisplayObjectLink.h.
#include "player/display/DisplayObjectLink.h"

#include "api/display/DisplayObject.h"
#include "api/display/SimpleButtonObject.h"
#include "api/display/SpriteObject.h"
#include "api/events/PropagationPath.h"
#include "player/display/SObject.h"
#include "player/host/PlayerSupport.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"

#include "memory/List.h"

#include <iterator>

namespace vello {

static_assert(kDisplayQueuesChildrenAtOnce == ovrik::DisplayObject::kQueueChildrenAtOnce);
static_assert(kDisplayMovieClip == ovrik::DisplayObject::kMovieClip);
static_assert(kDisplayDoubleClickEnabled == ovrik::DisplayObject::kDoubleClickEnabled);
static_assert(kDisplayNeedsSoftKeyboard == ovrik::DisplayObject::kNeedsSoftKeyboard);

namespace {

ovrik::DisplayObject* displayObjectOf(const ovrik::ScriptObject* object)
{
    return dynamic_cast<ovrik::DisplayObject*>(const_cast<ovrik::ScriptObject*>(object));
}

} // namespace

ovrik::ScriptObject* scriptObjectOfNode(const SObject* node)
{
    return ovrik::DisplayObject::objectOfNode(node);
}

bool hasDisplayObject(const SObject* node)
{
    return ovrik::DisplayObject::ofNode(node) != nullptr;
}

bool isShapeNode(const SObject* node)
{
    ovrik::DisplayObject* object = ovrik::DisplayObject::ofNode(node);
    return object && object->isShape();
}

bool isNodeOnStage(const SObject* node)
{
    ovrik::DisplayObject* object = ovrik::DisplayObject::ofNode(node);
    return object && object->isOnStage();
}

void enterStage(SObject* node)
{
    if (ovrik::DisplayObject* object = ovrik::DisplayObject::ofNode(node))
        object->enterStage();
}

void stageInvalidated(SObject* node)
{
    if (ovrik::DisplayObject* object = ovrik::DisplayObject::ofNode(node))
        object->stageInvalidated();
}

bool interactionFlagsOf(const SObject* node, uint32_t* bits)
{
    if (!node->getScriptObject())
        return false;
    const ovrik::DisplayObject* object = ovrik::DisplayObject::ofNode(node);
    *bits = object ? object->interactionFlags() : ovrik::DisplayObject::kMouseEnabled | ovrik::DisplayObject::kMouseChildren;
    return true;
}

SObject* hitAreaNodeOf(const SObject* node)
{
    return ovrik::SpriteObject::hitAreaNodeOf(node);
}

bool anyHitAreaSet()
{
    return ovrik::SpriteObject::anyHitAreaSet();
}

static_assert(int32_t(InteractiveFlag::UseHandCursor) == ovrik::InteractiveObject::kUseHandCursor &&
              int32_t(InteractiveFlag::Enabled) == ovrik::InteractiveObject::kEnabled &&
              int32_t(InteractiveFlag::TrackAsMenu) == ovrik::InteractiveObject::kTrackAsMenu &&
              int32_t(InteractiveFlag::TabEnabled) == ovrik::InteractiveObject::kTabEnabled);

bool interactiveFlagOf(const SObject* node, InteractiveFlag flag, bool fallback, bool* value)
{
    auto* object = dynamic_cast<ovrik::InteractiveObject*>(ovrik::DisplayObject::ofNode(node));
    if (!object)
        return false;
    *value = object->flagProperty(int32_t(flag), fallback);
    return true;
}

bool spriteButtonModeOf(const SObject* node, bool* buttonMode)
{
    auto* sprite = dynamic_cast<ovrik::SpriteObject*>(ovrik::DisplayObject::ofNode(node));
    if (!sprite)
        return false;
    *buttonMode = sprite->get_buttonMode();
    return true;
}

void countSubtreeListeners(const SObject* node, int32_t* touch, int32_t* gesture)
{
    ovrik::DisplayObject::countSubtreeListeners(node, touch, gesture);
}

void forgetNodeOfDisplayObject(SObject* node)
{
    ovrik::DisplayObject* object = ovrik::DisplayObject::ofNode(node);
    if (object && object->node() == node)
        object->forgetNode();
}

SObject* nodeOfDisplayObject(const ovrik::ScriptObject* object)
{
    ovrik::DisplayObject* display = displayObjectOf(object);
    return display ? display->node() : nullptr;
}

DisplayList* displayListOfDisplayObject(const ovrik::ScriptObject* object)
{
    ovrik::DisplayObject* display = displayObjectOf(object);
    return display ? display->getDisplayList() : nullptr;
}

bool isDisplayObjectOnStage(ovrik::ScriptObject* object)
{
    ovrik::DisplayObject* display = displayObjectOf(object);
    return display && display->isOnStage();
}

uint32_t displayFlagsOf(const ovrik::ScriptObject* object)
{
    ovrik::DisplayObject* display = displayObjectOf(object);
    return display ? display->m_displayFlags : 0;
}

void showButtonStateObject(SObject* button, int32_t state)
{
    if (auto* object = dynamic_cast<ovrik::SimpleButtonObject*>(ovrik::DisplayObject::ofNode(button)))
        object->showState(state);
}

SObject* buttonStateNodeOf(const SObject* button, int32_t state)
{
    auto* object = dynamic_cast<ovrik::SimpleButtonObject*>(ovrik::DisplayObject::ofNode(button));
    ovrik::DisplayObject* shown = object ? object->stateObject(state) : nullptr;
    return shown ? shown->node() : nullptr;
}

void appendEventPath(ovrik::ScriptObject* object, Gelmo::WeakRefList<SObject>* chain)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(object);
    if (!dispatcher || !chain)
        return;
    ovrik::PropagationPath path(chain->gc());
    ovrik::EventDispatcherObject::collectAncestorChain(dispatcher, &path);
    for (uint32_t i = 0; i < path.count(); ++i) {
        if (SObject* node = path.at(i))
            chain->add(node);
    }
}

bool dispatchFocusEventTo(ovrik::ScriptObject* target, FocusEventType type, bool bubbles, bool cancelable,
                          ovrik::ScriptObject* related, bool shift, int32_t keyCode, ovrik::String* direction)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(target);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    if (!core)
        return false;
    size_t typeIndex = ovrik::kFocusInString;
    switch (type) {
    case FocusEventType::FocusIn:
        break;
    case FocusEventType::FocusOut:
        typeIndex = ovrik::kFocusOutString;
        break;
    case FocusEventType::MouseFocusChange:
        typeIndex = ovrik::kMouseFocusChangeString;
        break;
    case FocusEventType::KeyFocusChange:
        typeIndex = ovrik::kKeyFocusChangeString;
        break;
    }
    return dispatcher->dispatchFocusEvent(core->playerString(typeIndex), bubbles, cancelable, related, shift, keyCode,
                                          direction);
}

void dispatchKeyboardClickTo(ovrik::ScriptObject* target, double stageX, double stageY)
{
    dispatchMouseEventTo(target, ovrik::kClickString, true, stageX, stageY, nullptr, 0, nullptr);
}

bool dispatchKeyboardEventTo(ovrik::ScriptObject* target, bool down, int32_t charCode, int32_t keyCode,
                             int32_t location)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(target);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    if (!core)
        return false;
    // Only a key-down can be cancelled: that keeps its key from the text it would type.
    return dispatcher->dispatchKeyboardEvent(core->playerString(down ? ovrik::kKeyDownString : ovrik::kKeyUpString),
                                             true, down, charCode, keyCode, location, nullptr);
}

bool dispatchTextInputTo(ovrik::ScriptObject* target, const std::u16string& text)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(target);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    if (!core)
        return false;
    ovrik::String* const string = core->newStringUTF16(text.data(), int32_t(text.size()));
    return dispatcher->dispatchTextEvent(core->playerString(ovrik::kTextInputString), true, true, string, nullptr);
}

bool dispatchSoftKeyboardEventTo(ovrik::ScriptObject* target, int32_t kind, ovrik::ScriptObject* related)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(target);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    if (!core)
        return false;
    constexpr size_t kTypes[] = {ovrik::kSoftKeyboardDeactivateString, ovrik::kSoftKeyboardActivateString,
                                 ovrik::kSoftKeyboardActivatingString};
    if (kind < 0 || size_t(kind) >= std::size(kTypes))
        return false;
    const size_t type = kTypes[kind];
    return dispatcher->dispatchSoftKeyboardEvent(core->playerString(type), true,
                                                 type == ovrik::kSoftKeyboardActivatingString, related,
                                                 core->playerString(ovrik::kContentTriggeredString));
}

bool tabEnabledOf(const SObject* node, bool fallback, bool* value)
{
    auto* object = dynamic_cast<ovrik::InteractiveObject*>(ovrik::DisplayObject::ofNode(node));
    if (!object)
        return false;
    *value = object->flagProperty(ovrik::InteractiveObject::kTabEnabled, fallback);
    return true;
}

bool tabChildrenOf(const SObject* node, bool* value)
{
    ovrik::DisplayObject* object = ovrik::DisplayObject::ofNode(node);
    if (!object)
        return false;
    *value = (object->m_displayFlags & ovrik::DisplayObject::kTabChildrenCleared) == 0;
    return true;
}

bool dispatchMouseEventTo(ovrik::ScriptObject* target, size_t typeIndex, bool bubbles, double stageX, double stageY,
                          ovrik::ScriptObject* related, int32_t clickCount, bool* dispatched)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(target);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    if (!core)
        return false;
    return dispatcher->dispatchMouseEvent(core->playerString(typeIndex), bubbles, false, stageX, stageY, related, 0,
                                          clickCount, dispatched);
}

bool dispatchTouchEventTo(ovrik::ScriptObject* target, size_t typeIndex, bool bubbles,
                          const coreplayer::TouchEventData& touch, ovrik::ScriptObject* related, bool* dispatched)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(target);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    if (!core)
        return false;
    return dispatcher->dispatchTouchEvent(core->playerString(typeIndex), bubbles, false, touch, related, dispatched);
}

bool dispatchGestureEventTo(ovrik::ScriptObject* target, const GestureRecord& gesture, bool* dispatched)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(target);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    const int64_t kind = gesture.kind;
    if (!core || kind < int64_t(ovrik::kFirstGestureString)
        || kind >= int64_t(ovrik::kFirstGestureString + ovrik::kGestureStringCount))
        return false;
    return dispatcher->dispatchGestureEvent(core->playerString(size_t(kind)), true, false, gesture, dispatched);
}

bool dispatchStageOrientationEventTo(ovrik::ScriptObject* stage, bool changing, const char* before,
                                     const char* after)
{
    auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(stage);
    ovrik::PlayerAvmCore* const core = dispatcher ? dispatcher->playerCore() : nullptr;
    if (!core)
        return false;
    // The names are the core's interned ones, which a script compares by identity.
    ovrik::String* const type = core->playerString(changing ? ovrik::kOrientationChangingString
                                                            : ovrik::kOrientationChangeString);
    return dispatcher->dispatchStageOrientationEvent(type, false, changing, core->internStringLatin1(before),
                                                     core->internStringLatin1(after));
}

} // namespace vello
