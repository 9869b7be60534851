#include "player/host/ViewSeams.h"

#include "player/host/CorePlayer.h"
#include "player/host/StageOrientation.h"
#include "player/host/View.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/textfields/RichEdit.h"

#include "memory/RuntimeClocks.h"

#include <cstring>

namespace vello::viewseams {

bool MouseDispatch::handleMouseEvent(CorePlayer& player, DisplayList& list, int32_t code, int32_t x, int32_t y,
                                     int32_t clickCount)
{
    return player.handleMouseEvent(list, code, x, y, clickCount, nullptr);
}

bool MouseDispatch::useHandCursor(CorePlayer& player, SObject* node)
{
    // A newer-engine object keeps its own flag; an older one's is its member.
    bool value = true;
    if (interactiveFlagOf(node, InteractiveFlag::UseHandCursor, true, &value))
        return value;
    return player.nodeBooleanProperty(node, "useHandCursor", true);
}

bool TouchDispatch::handleTouchEvent(CorePlayer& player, DisplayList& list, const coreplayer::TouchEventData& record)
{
    return player.handleTouchEvent(list, record, nullptr);
}

bool Gestures::gestureEvent(CorePlayer& player, DisplayList& list, const GestureRecord& record)
{
    return player.gestureEvent(list, record, nullptr);
}

void ClipEvents::clipEvents(CorePlayer& player, int32_t bit)
{
    player.broadcastClipEvent(uint32_t(bit), true);
}

void StageEvents::stageEvent(DisplayList& list, const char* type)
{
    auto* const player = static_cast<CorePlayer*>(list.player);
    auto* const core = player ? dynamic_cast<ovrik::PlayerAvmCore*>(player->avmCore()) : nullptr;
    ovrik::ScriptObject* const stage = core ? scriptObjectOfNode(list.root.value()) : nullptr;
    if (std::strcmp(type, "render") == 0) {
        // Each display update answers the requests made since the last one; those made
        // by its own render listeners go with the rest.
        if (stage && !list.renderRequests().empty())
            core->renderEvent(stage, list.renderRequests().data(), list.renderRequests().size());
        list.clearRenderRequests();
        return;
    }
    if (!stage)
        return;
    if (std::strcmp(type, "mouseLeave") == 0)
        core->mouseLeaveEvent(stage);
    else if (std::strcmp(type, "fullScreen") == 0 || std::strcmp(type, "fullScreenInteractive") == 0)
        core->fullScreenEvent(stage, true);
    else if (std::strcmp(type, "normal") == 0)
        core->fullScreenEvent(stage, false);
}

bool StageEvents::keyboardEvent(DisplayList& list, const char* type, int32_t charCode, int32_t keyCode,
                                int32_t location)
{
    // The focused object hears the key, the stage when nothing has the focus; a focus
    // without a script object of its own hears nothing.
    SObject* const focused = list.scriptFocusNode();
    ovrik::ScriptObject* const target = scriptObjectOfNode(focused ? focused : list.root.value());
    return dispatchKeyboardEventTo(target, std::strcmp(type, "keyDown") == 0, charCode, keyCode, location);
}

bool StageEvents::softKeyboardEvent(DisplayList& list, int32_t kind, const render::SRECT& rect)
{
    auto* const view = dynamic_cast<coreplayer::View*>(list.view);
    ovrik::ScriptObject* const focus = scriptObjectOfNode(list.scriptFocusNode());
    ovrik::ScriptObject* const requester = view ? view->softKeyboardRequester() : nullptr;
    // The keyboard goes: the object that raised it hears so while it still needs it.
    if (kind == coreplayer::View::kSoftKeyboardDeactivated && requester
        && (displayFlagsOf(requester) & kDisplayNeedsSoftKeyboard)) {
        setStageSoftKeyboardRect(list, 0, 0, 0, 0);
        const bool prevented = dispatchSoftKeyboardEventTo(requester, kind, focus);
        view->setSoftKeyboardRequester(nullptr);
        return prevented;
    }
    if (!focus)
        return true;
    switch (kind) {
    case coreplayer::View::kSoftKeyboardActivated:
        setStageSoftKeyboardRect(list, rect.xmin, rect.ymin, rect.xmax - rect.xmin, rect.ymax - rect.ymin);
        return dispatchSoftKeyboardEventTo(focus, kind, requester);
    case coreplayer::View::kSoftKeyboardActivating:
        setStageSoftKeyboardRect(list, 0, 0, 0, 0);
        return dispatchSoftKeyboardEventTo(focus, kind, nullptr);
    default:
        return true;
    }
}

bool StageEvents::orientationChanging(DisplayList& list, int32_t before, int32_t after)
{
    ovrik::ScriptObject* const stage = scriptObjectOfNode(list.root.value());
    return !dispatchStageOrientationEventTo(stage, true, interfaceOrientationName(before),
                                            interfaceOrientationName(after));
}

void StageEvents::orientationChanged(DisplayList& list, int32_t before, int32_t after)
{
    ovrik::ScriptObject* const stage = scriptObjectOfNode(list.root.value());
    dispatchStageOrientationEventTo(stage, false, interfaceOrientationName(before), interfaceOrientationName(after));
}

namespace {

RichEdit* fieldOf(SObject* node)
{
    return node ? dynamic_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
}

// The field of the edit-text node holding the list's pointer capture, while it lives.
RichEdit* capturedField(const DisplayList& list)
{
    return fieldOf(list.pointerCaptureNode());
}

// A stage point as the field's mouse entry takes it, in its device units.
RichEdit::MouseEvent fieldEvent(RichEdit& field, RichEdit::MouseEvent::Kind kind, int32_t x, int32_t y,
                                int32_t clickCount)
{
    field.updateDeviceMatrix();
    render::SPOINT point{x, y};
    if (!field.stageToDevice(&point))
        point = {x, y};
    return {kind, point.x, point.y, clickCount};
}

} // namespace

void TextFields::textPress(DisplayList& list, SObject* node, int32_t x, int32_t y)
{
    RichEdit* const field = fieldOf(node);
    if (!field)
        return;
    const uint32_t elapsed = (Gelmo::timerMilliseconds() - uint32_t(field->m_mouseDownTime)) & 0x7FFFFFFFu;
    const bool again = m_clickCount > 0 && list.pointerCaptureNode() == node && elapsed < CorePlayer::kDoubleClickMs;
    m_clickCount = again ? m_clickCount + 1 : 1;
    list.pointerCapture = node->weakRef();
    field->handleMouseEvent(fieldEvent(*field, RichEdit::MouseEvent::kPress, x, y, m_clickCount));
}

bool TextFields::textCapture(DisplayList& list, int32_t x, int32_t y, bool release)
{
    RichEdit* const field = capturedField(list);
    if (!field || !field->m_pointerDownFlag)
        return false;
    field->handleMouseEvent(fieldEvent(*field, release ? RichEdit::MouseEvent::kRelease : RichEdit::MouseEvent::kDrag,
                                       x, y, m_clickCount));
    return true;
}

void TextFields::updateLinkHover(DisplayList& list, int32_t x, int32_t y)
{
    SObject* const hit = list.hitTest(render::SPOINT{x, y}, false);
    RichEdit* const field = fieldOf(hit);
    SObject* const previousNode = list.linkHover ? static_cast<SObject*>(list.linkHover->get()) : nullptr;
    if (RichEdit* previous = fieldOf(previousNode); previous && previous != field)
        previous->leaveLinkHover();
    list.linkHover = field ? hit->weakRef() : nullptr;
    if (!field)
        return;
    auto* const player = static_cast<CorePlayer*>(list.player);
    field->updateDeviceMatrix();
    field->updateLinkHover(render::SPOINT{x, y}, player && player->viewState().m_buttonIsDown);
}

bool TextFields::hasTextSelection(DisplayList& list)
{
    const RichEdit* const field = capturedField(list);
    return field && field->hasSelection();
}

void TextFields::autoScrollSelection(DisplayList& list)
{
    RichEdit* const field = capturedField(list);
    if (!field || m_autoScrolling)
        return;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_autoScrolling = true};
    field->autoScrollSelection();
}

bool TextFields::wantsSoftKeyboard(DisplayList&, SObject*)
{
    return false;
}

ScriptPlayer* TextFields::captureMovie(DisplayList& list)
{
    const RichEdit* const field = capturedField(list);
    return field ? dynamic_cast<ScriptPlayer*>(field->fieldMovie()) : nullptr;
}

render::SRECT StagePan::panRect(DisplayList&)
{
    render::SRECT none;
    render::rectSetEmpty(&none);
    return none;
}

void StagePan::panStage(DisplayList&, int32_t, int32_t) {}

} // namespace vello::viewseams
