// The newer engine's touch events from one finger's record: each finger is a touch point
// with its own roll-over node and the node it began on, kept from its begin to its end
// in the player's touch point map. The bookkeeping follows the mouse's, without the
// saved chain of a node taken off the stage and without an order that depends on the
// movie's version.
#include "player/host/CorePlayer.h"

#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/host/PointerTargets.h"
#include "player/host/TouchPoints.h"
#include "player/host/View.h"
#include "player/script3/PlayerTables.h"

#include "memory/GCWeakRef.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"

namespace vello {

namespace {

using pointer::Chain;
using pointer::nodeOf;
using Touch = coreplayer::TouchEventData;

// The eight touch event names, in the player's table order from "touchBegin".
constexpr size_t kTouchBegin = ovrik::kFirstTouchString + 0;
constexpr size_t kTouchEnd = ovrik::kFirstTouchString + 1;
constexpr size_t kTouchMove = ovrik::kFirstTouchString + 2;
constexpr size_t kTouchOver = ovrik::kFirstTouchString + 3;
constexpr size_t kTouchOut = ovrik::kFirstTouchString + 4;
constexpr size_t kTouchRollOver = ovrik::kFirstTouchString + 5;
constexpr size_t kTouchRollOut = ovrik::kFirstTouchString + 6;
constexpr size_t kTouchTap = ovrik::kFirstTouchString + 7;
constexpr int32_t kTwipsPerPixel = 20;

// The event path of an object on a stage; none for another (a finger keeps no chain of
// a node taken off the stage).
void appendPathOnStage(ovrik::ScriptObject* object, Chain* chain)
{
    if (object && isDisplayObjectOnStage(object))
        appendEventPath(object, chain);
}

} // namespace

bool CorePlayer::handleTouchEvent(DisplayList& list, const Touch& record, bool* defaultPrevented)
{
    bool dispatched = false;
    if (defaultPrevented)
        *defaultPrevented = false;
    if (pacing().m_paused)
        return false;
    ovrik::AvmCore* const core = avmCore();
    ovrik::Sampler* const sampler = core ? core->sampler() : nullptr;
    ovrik::CallStackEntry entry(core, sampler ? sampler->internFrameName("[touchEvent]") : nullptr);

    // The stage view posts pixels; the hit test and the events take twips.
    Touch touch = record;
    touch.x = record.x * kTwipsPerPixel;
    touch.y = record.y * kTwipsPerPixel;
    SObject* const hit = list.hitTest(render::SPOINT{int32_t(touch.x), int32_t(touch.y)}, 0);
    if (pointer::isConvertedStaticText(hit))
        return false;
    SObject* const target = hit ? hit : list.root.value();
    ovrik::ScriptObject* const targetObject = target ? scriptObjectOfNode(target) : nullptr;
    if (!targetObject)
        return false;
    TouchPointMap* const points = touchPoints();
    if (!points)
        return false;
    Gelmo::GC* const collector = gc();

    auto send = [&](ovrik::ScriptObject* to, size_t type, bool bubbles, ovrik::ScriptObject* related) {
        return dispatchTouchEventTo(to, type, bubbles, touch, related, &dispatched);
    };
    // "touchRollOut" or "touchRollOver" to each element of a chain, innermost first; an
    // element whose node died is passed over.
    auto sendAlong = [&](Chain& chain, size_t type, ovrik::ScriptObject* related) {
        for (uint32_t i = 0; i < chain.length(); ++i) {
            if (SObject* node = chain.get(i))
                send(scriptObjectOfNode(node), type, false, related);
        }
    };

    bool result = false;
    if (record.stage & Touch::kBegin) {
        TouchPointState* const state = points->insert(record.id);
        state->x = touch.x;
        state->y = touch.y;
        state->beginNode = collector->weakRefFor(target);
        result = send(targetObject, kTouchBegin, true, nullptr);
    }
    if (record.stage & Touch::kMove) {
        TouchPointState* const state = points->state(record.id);
        if (!state)
            return true;
        state->x = touch.x;
        state->y = touch.y;
        if (record.stage == Touch::kMove)
            result = send(targetObject, kTouchMove, true, nullptr);
        SObject* const oldNode = nodeOf(state->rollOverNode);
        ovrik::ScriptObject* const oldObject = oldNode ? scriptObjectOfNode(oldNode) : nullptr;
        Chain newChain(collector);
        appendEventPath(targetObject, &newChain);
        Chain oldChain(collector);
        appendPathOnStage(oldObject, &oldChain);
        pointer::trimCommonOuterPart(oldChain, newChain);
        if (!hit) {
            if (oldNode) {
                if (oldObject) {
                    send(oldObject, kTouchOut, true, nullptr);
                    sendAlong(oldChain, kTouchRollOut, nullptr);
                }
                state->rollOverNode = nullptr;
            }
        } else if (!oldNode) {
            state->rollOverNode = collector->weakRefFor(hit);
            sendAlong(newChain, kTouchRollOver, nullptr);
            send(targetObject, kTouchOver, true, nullptr);
        } else if (oldNode != hit) {
            ovrik::ScriptObject* const hitObject = scriptObjectOfNode(hit);
            if (oldObject) {
                send(oldObject, kTouchOut, true, hitObject);
                sendAlong(oldChain, kTouchRollOut, hitObject);
            }
            sendAlong(newChain, kTouchRollOver, oldObject);
            send(targetObject, kTouchOver, true, oldObject);
            state->rollOverNode = collector->weakRefFor(hit);
        }
    }
    if (record.stage & Touch::kEnd) {
        TouchPointState* const state = points->state(record.id);
        if (!state)
            return true;
        SObject* const begin = nodeOf(state->beginNode);
        result = send(targetObject, kTouchEnd, true, nullptr);
        if (begin == target || pointer::tracksAsMenu(hit))
            send(targetObject, kTouchTap, true, nullptr);
        if (SObject* const oldNode = nodeOf(state->rollOverNode)) {
            ovrik::ScriptObject* const oldObject = scriptObjectOfNode(oldNode);
            Chain oldChain(collector);
            appendPathOnStage(oldObject, &oldChain);
            if (oldObject)
                send(oldObject, kTouchOut, true, nullptr);
            sendAlong(oldChain, kTouchRollOut, hit ? scriptObjectOfNode(hit) : nullptr);
        }
        state->rollOverNode = nullptr;
        state->beginNode = nullptr;
        points->remove(record.id);
    }
    if (defaultPrevented)
        *defaultPrevented = result;
    return dispatched;
}

} // namespace vello
