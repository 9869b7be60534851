// The events the player sends itself rather than through the display tree: the frame
// events to the dispatchers registered with each display list, the stage's events, and
// "activate", "deactivate", "render" and "allComplete" to the dispatchers of their
// registries. Receivers are copied before any is called, so a listener may register or
// unregister freely; each receiver's listeners are those it has when its turn comes.
// Each receiver's own listeners are called with a plain event at the receiver
// (`dispatchEventAtTarget`); nothing is built for a receiver that no longer listens.
#include "player/script3/PlayerAvmCore.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/BroadcastRegistries.h"
#include "player/script3/Script3Host.h"

#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

namespace {

// Indices of the player's constant names.
constexpr size_t kActivateName = 0;
constexpr size_t kCloseName = 9;
constexpr size_t kClosingName = 10;
constexpr size_t kDeactivateName = 14;
constexpr size_t kEnterFrameName = 16;
constexpr size_t kExitFrameName = 17;
constexpr size_t kFrameConstructedName = 21;
constexpr size_t kMouseLeaveName = 36;
constexpr size_t kResizeName = 87;
constexpr size_t kRenderName = 86;
constexpr size_t kFullScreenName = 116;
constexpr size_t kAllCompleteName = 314;

} // namespace

void PlayerAvmCore::stageEvent(ScriptObject* dispatcher, String* type)
{
    if (dispatcher)
        dispatchSimpleEvent(dispatcher, type, false, false);
}

void PlayerAvmCore::resizeEvent(ScriptObject* stage)
{
    stageEvent(stage, playerString(kResizeName));
}

void PlayerAvmCore::mouseLeaveEvent(ScriptObject* stage)
{
    if (!stage)
        return;
    Sampler* const profile = sampler();
    const CallStackEntry entry(this, profile ? profile->internFrameName("[stageEvent]") : nullptr);
    // The object under the pointer rolls out first: a listener of "mouseLeave" finds the
    // pointer already gone from every object.
    if (vello::DisplayList* list = vello::displayListOfDisplayObject(stage); list && m_player)
        m_player->handleMouseEvent(*list, 5, 0, 0, 0, nullptr);
    stageEvent(stage, playerString(kMouseLeaveName));
}

void PlayerAvmCore::windowActivateEvent(ScriptObject* window, bool active)
{
    if (window)
        dispatchSimpleEvent(window, playerString(active ? kActivateName : kDeactivateName), false, false);
}

bool PlayerAvmCore::windowCloseEvent(ScriptObject* window, bool closing, bool cancelable)
{
    return window && dispatchSimpleEvent(window, playerString(closing ? kClosingName : kCloseName), false, cancelable);
}

void PlayerAvmCore::fullScreenEvent(ScriptObject* stage, bool fullScreen)
{
    if (stage)
        dispatchFullScreenEvent(stage, playerString(kFullScreenName), fullScreen);
}

void PlayerAvmCore::frameBroadcast(vello::DisplayList* window, Gelmo::List<void*> vello::DisplayList::*registry,
                                   size_t nameIndex)
{
    if (!window)
        return;
    BroadcastHold hold(this, window);
    Gelmo::List<void*> receivers(gc());
    vello::DisplayList::snapshotListeners(window->*registry, receivers);
    for (uint32_t i = 0; i < receivers.length(); ++i)
        dispatchEventAtTarget(static_cast<ScriptObject*>(receivers.get(i)), playerString(nameIndex), nullptr);
    if (!receivers.isEmpty())
        receivers.clear();
}

void PlayerAvmCore::enterFrameEvent(vello::DisplayList* window)
{
    frameBroadcast(window, &vello::DisplayList::enterFrameListeners, kEnterFrameName);
}

void PlayerAvmCore::frameConstructedEvent(vello::DisplayList* window)
{
    frameBroadcast(window, &vello::DisplayList::frameConstructedListeners, kFrameConstructedName);
}

void PlayerAvmCore::exitFrameEvent(vello::DisplayList* window)
{
    frameBroadcast(window, &vello::DisplayList::exitFrameListeners, kExitFrameName);
}

void PlayerAvmCore::addAllCompleteListener(ScriptObject* dispatcher)
{
    if (debugger() && dispatcher)
        m_allCompleteListeners.add(dispatcher);
}

void PlayerAvmCore::allCompleteEvent(ScriptObject* target)
{
    if (!debugger())
        return;
    for (uint32_t i = 0; i < m_allCompleteListeners.length();) {
        ScriptObject* dispatcher = m_allCompleteListeners.get(i);
        if (!dispatcher) {
            m_allCompleteListeners.removeAt(i);
            continue;
        }
        dispatchEventAtTarget(dispatcher, playerString(kAllCompleteName), target);
        ++i;
    }
}

void PlayerAvmCore::activateEvent(bool active)
{
    Gelmo::List<void*> receivers(gc(), 0);
    vello::snapshotWeakDispatchers(active ? m_activateListeners : m_deactivateListeners, receivers);
    for (uint32_t i = 0; i < receivers.length(); ++i)
        dispatchEventAtTarget(static_cast<ScriptObject*>(receivers.get(i)),
                              playerString(active ? kActivateName : kDeactivateName), nullptr);
    if (!receivers.isEmpty())
        receivers.clear();
}

void PlayerAvmCore::renderEvent(ScriptObject* stage, vello::SecurityContext* const* contexts, size_t contextCount)
{
    // A render broadcast never nests.
    if (m_renderEventActive)
        return;
    vello::DisplayList* window = vello::displayListOfDisplayObject(stage);
    if (!window)
        return;
    m_renderEventActive = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_renderEventActive};
    Gelmo::List<void*> records(gc());
    vello::snapshotRenderListeners(window, records);
    for (uint32_t i = 0; contexts && i < records.length(); ++i) {
        const auto* record = static_cast<const vello::RenderListener*>(records.get(i));
        auto* dispatcher = static_cast<ScriptObject*>(record->m_object ? record->m_object->get() : nullptr);
        if (!vello::isDisplayObjectOnStage(dispatcher))
            continue;
        // The record's identity is the security context its listener was added in.
        const auto* own = static_cast<const vello::SecurityContext*>(record->m_toplevel);
        for (size_t c = 0; c < contextCount; ++c) {
            // A context reaches itself, also the absent one of a movie given none.
            const bool mutual = own == contexts[c] || (own && contexts[c] && own->canAccessOld(contexts[c]) &&
                                                       contexts[c]->canAccessOld(own));
            if (mutual) {
                dispatchEventAtTarget(dispatcher, playerString(kRenderName), nullptr);
                break;
            }
        }
    }
    if (!records.isEmpty())
        records.clear();
}

} // namespace ovrik
