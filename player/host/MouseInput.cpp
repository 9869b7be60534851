// The newer engine's mouse events from one pointer input: the node under the pointer
// and the roll-over bookkeeping along the event paths of the old and the new node, the
// presses of each button, and the clicks and double clicks of their releases.
#include "player/host/CorePlayer.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/EditTextEngine.h"
#include "player/display/SObject.h"
#include "player/host/PointerTargets.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/script3/PlayerTables.h"

#include "memory/GCWeakRef.h"
#include "memory/List.h"
#include "memory/RuntimeClocks.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"

namespace vello {

namespace pointer {

namespace {

// The DefineEditText bit of a field converted from static text.
constexpr uint32_t kConvertedStaticText = 0x400;

} // namespace

SObject* nodeOf(void* weak)
{
    return weak ? static_cast<SObject*>(static_cast<Gelmo::GCWeakRef*>(weak)->get()) : nullptr;
}

void trimCommonOuterPart(Chain& older, Chain& newer)
{
    if (newer.isEmpty()) {
        if (!older.isEmpty())
            older.removeAt(older.length() - 1);
        return;
    }
    if (older.isEmpty()) {
        newer.removeAt(newer.length() - 1);
        return;
    }
    while (!older.isEmpty() && !newer.isEmpty() && older.get(older.length() - 1) == newer.get(newer.length() - 1)) {
        older.removeAt(older.length() - 1);
        newer.removeAt(newer.length() - 1);
    }
}

bool tracksAsMenu(SObject* node)
{
    if (!node)
        return false;
    ScriptAtom value;
    node->getButtonTrackAsMenu(value);
    ScriptAtom yes;
    yes.setBoolean(true);
    const bool on = value == yes;
    value.release();
    return on;
}

bool isConvertedStaticText(SObject* hit)
{
    if (!hit || hit->characterType != int32_t(CharacterType::EditText))
        return false;
    EditTextEngine* const engine = hit->attr().textEditor.value();
    return engine && (engine->m_editFlags & kConvertedStaticText);
}

} // namespace pointer

namespace {

using pointer::Chain;
using pointer::nodeOf;
using pointer::trimCommonOuterPart;
using pointer::tracksAsMenu;

void* weakOf(Gelmo::GC* gc, SObject* node)
{
    return node && gc ? gc->weakRefFor(node) : nullptr;
}

// Milliseconds from `then` to `now` on the timer that restarts every 2^31 ms.
int32_t elapsedSince(uint32_t now, int32_t then)
{
    return int32_t((now - uint32_t(then)) & 0x7FFFFFFFu);
}

bool doubleClickEnabled(SObject* node)
{
    ovrik::ScriptObject* const object = node ? scriptObjectOfNode(node) : nullptr;
    return object && (displayFlagsOf(object) & kDisplayDoubleClickEnabled);
}

// The running action block's version, else the root movie's (the player's record of it
// until the root movie is there).
int swfVersionInForce(CorePlayer& player)
{
    if (const int running = player.version().runningSwfVersion())
        return running;
    if (player.m_rootMovie && player.m_rootMovie->swfVersion > 0)
        return player.m_rootMovie->swfVersion;
    return player.version().rootSwfVersion();
}

} // namespace

bool CorePlayer::handleMouseEvent(DisplayList& list, int32_t kind, int32_t x, int32_t y, int32_t clickCount,
                                  bool* defaultPrevented)
{
    bool dispatched = false;
    if (defaultPrevented)
        *defaultPrevented = false;
    if (pacing().m_paused)
        return false;
    ovrik::AvmCore* const core = avmCore();
    ovrik::Sampler* const sampler = core ? core->sampler() : nullptr;
    ovrik::CallStackEntry entry(core, sampler ? sampler->internFrameName("[mouseEvent]") : nullptr);

    SObject* hit = nullptr;
    if (kind != 5) {
        hit = list.hitTest(render::SPOINT{x, y}, 0);
        if (pointer::isConvertedStaticText(hit))
            return false;
    }
    SObject* const target = hit ? hit : (kind != 5 ? list.root.value() : nullptr);
    ovrik::ScriptObject* const targetObject = target ? scriptObjectOfNode(target) : nullptr;
    const double stageX = x, stageY = y;
    PointerState& state = pointer();
    Gelmo::GC* const collector = gc();

    auto send = [&](ovrik::ScriptObject* to, size_t type, bool bubbles, ovrik::ScriptObject* related,
                    int32_t count) {
        return dispatchMouseEventTo(to, type, bubbles, stageX, stageY, related, count, &dispatched);
    };
    // "rollOut" or "rollOver" to each element of a chain, innermost first or outermost
    // first; an element whose node died is passed over.
    auto sendAlong = [&](Chain& chain, size_t type, ovrik::ScriptObject* related, bool innermostFirst) {
        const uint32_t count = chain.length();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = innermostFirst ? i : count - 1 - i;
            if (index >= chain.length())
                continue;
            if (SObject* node = chain.get(index))
                send(scriptObjectOfNode(node), type, false, related, 0);
        }
    };

    bool result = false;
    switch (kind) {
    case 1:
    case 2:
    case 5: {
        const uint32_t now = Gelmo::timerMilliseconds();
        if (state.m_lastClickTime != 0 && nodeOf(state.m_lastClickTarget) &&
            elapsedSince(now, state.m_lastClickTime) > CorePlayer::kDoubleClickMs) {
            state.m_lastClickTime = 0;
            state.m_lastClickTarget = nullptr;
        }
        if (kind == 1) {
            if (targetObject)
                send(targetObject, ovrik::kMouseMoveString, true, nullptr, 0);
            // Any movement of the pointer ends the double-click window.
            state.m_lastClickTime = 0;
        }
        SObject* const oldNode = nodeOf(state.m_rollOverTarget);
        ovrik::ScriptObject* const oldObject = oldNode ? scriptObjectOfNode(oldNode) : nullptr;
        Chain newChain(collector);
        appendEventPath(targetObject, &newChain);
        Chain oldChain(collector);
        Chain& saved = state.savedRollOverChain(collector);
        if (oldObject && isDisplayObjectOnStage(oldObject)) {
            saved.clear();
            appendEventPath(oldObject, &oldChain);
        } else {
            for (uint32_t i = 0; i < saved.length(); ++i)
                oldChain.add(saved.get(i));
            saved.clear();
        }
        trimCommonOuterPart(oldChain, newChain);
        const bool newerOrder = swfVersionInForce(*this) >= 10;
        if (!hit) {
            if (oldNode) {
                state.m_rollOverTarget = nullptr;
                if (oldObject) {
                    send(oldObject, ovrik::kMouseOutString, true, nullptr, 0);
                    sendAlong(oldChain, ovrik::kRollOutString, nullptr, newerOrder);
                }
            }
        } else if (oldNode && oldNode != hit) {
            Gelmo::GCWeakRef* const oldRef = static_cast<Gelmo::GCWeakRef*>(weakOf(collector, oldNode));
            state.m_rollOverTarget = weakOf(collector, hit);
            ovrik::ScriptObject* const hitObject = scriptObjectOfNode(hit);
            if (oldObject) {
                send(oldObject, ovrik::kMouseOutString, true, hitObject, 0);
                sendAlong(oldChain, ovrik::kRollOutString, hitObject, true);
            }
            if (targetObject) {
                SObject* const oldStill = oldRef ? static_cast<SObject*>(oldRef->get()) : nullptr;
                ovrik::ScriptObject* const related = oldStill ? scriptObjectOfNode(oldStill) : nullptr;
                sendAlong(newChain, ovrik::kRollOverString, related, newerOrder);
                send(targetObject, ovrik::kMouseOverString, true, related, 0);
            }
        } else if (!oldNode) {
            state.m_rollOverTarget = weakOf(collector, hit);
            if (targetObject) {
                sendAlong(newChain, ovrik::kRollOverString, nullptr, true);
                send(targetObject, ovrik::kMouseOverString, true, nullptr, 0);
            }
        }
        break;
    }
    case 3:
    case 8: {
        const bool left = kind == 3;
        void*& lastClick = left ? state.m_lastClickTarget : state.m_lastMiddleClickTarget;
        if (left)
            state.m_mouseDownTarget = weakOf(collector, target);
        if (targetObject) {
            int32_t count = clickCount;
            if (target != nodeOf(lastClick) && clickCount > 1) {
                count = 1;
                lastClick = nullptr;
            }
            result = send(targetObject, left ? ovrik::kMouseDownString : ovrik::kMiddleMouseDownString, true,
                          nullptr, count);
        }
        if (!left)
            state.m_middleMouseDownTarget = weakOf(collector, target);
        break;
    }
    case 6: {
        if (!targetObject)
            break;
        int32_t count = clickCount;
        if (target != nodeOf(state.m_lastRightClickTarget) && clickCount > 1) {
            count = 1;
            state.m_lastRightClickTarget = nullptr;
        }
        state.m_rightMouseDownTarget = weakOf(collector, target);
        result = send(targetObject, ovrik::kRightMouseDownString, true, nullptr, count);
        break;
    }
    case 4: {
        SObject* const up = target;
        SObject* const down = nodeOf(state.m_mouseDownTarget);
        SObject* const last = nodeOf(state.m_lastClickTarget);
        const bool menu = tracksAsMenu(hit);
        int32_t count = 0;
        if (clickCount == -1) {
            if (!up) {
                state.m_lastClickTime = 0;
                state.m_lastClickTarget = nullptr;
            } else if (down == up || menu) {
                const uint32_t now = Gelmo::timerMilliseconds();
                if (last != up) {
                    state.m_lastClickTime = int32_t(now);
                    state.m_lastClickTarget = weakOf(collector, up);
                } else if (state.m_lastClickTime != 0 && elapsedSince(now, state.m_lastClickTime) < CorePlayer::kDoubleClickMs &&
                           doubleClickEnabled(up)) {
                    state.m_lastClickTime = 0;
                    state.m_lastClickTarget = nullptr;
                    count = 2;
                } else {
                    state.m_lastClickTime = int32_t(now);
                }
            } else {
                state.m_lastClickTime = 0;
                state.m_lastClickTarget = nullptr;
            }
        } else if (up) {
            if (clickCount > 1 && down == up && last == up)
                count = clickCount;
            else if (clickCount != 0 && down == up)
                count = 1;
        }
        if (targetObject)
            send(targetObject, ovrik::kMouseUpString, true, nullptr, count);
        if (up && (down == up || menu) && targetObject) {
            const bool twice = count == 2 && doubleClickEnabled(up);
            send(targetObject, twice ? ovrik::kDoubleClickString : ovrik::kClickString, true, nullptr, 0);
            state.m_lastClickTarget = weakOf(collector, up);
        }
        state.m_mouseDownTarget = nullptr;
        break;
    }
    case 7:
    case 9: {
        const bool right = kind == 7;
        SObject* const up = target;
        SObject* const down = nodeOf(right ? state.m_rightMouseDownTarget : state.m_middleMouseDownTarget);
        SObject* const last = nodeOf(right ? state.m_lastRightClickTarget : state.m_lastMiddleClickTarget);
        int32_t count = 0;
        if (up) {
            if (clickCount > 1 && down == up && last == up)
                count = clickCount;
            else if (clickCount != 0 && down == up)
                count = 1;
        }
        if (targetObject) {
            send(targetObject, right ? ovrik::kRightMouseUpString : ovrik::kMiddleMouseUpString, true, nullptr, count);
            if (up && down == up) {
                send(targetObject, right ? ovrik::kRightClickString : ovrik::kMiddleClickString, true, nullptr, 0);
                (right ? state.m_lastRightClickTarget : state.m_lastMiddleClickTarget) = weakOf(collector, up);
            }
        }
        if (!right)
            state.m_middleMouseDownTarget = nullptr;
        break;
    }
    default:
        return false;
    }
    if (defaultPrevented)
        *defaultPrevented = result;
    return dispatched;
}

} // namespace vello
