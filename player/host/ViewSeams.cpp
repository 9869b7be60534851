#include "player/host/ViewSeams.h"

#include "player/host/CorePlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"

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

bool TouchDispatch::handleTouchEvent(CorePlayer&, DisplayList&, const coreplayer::TouchEventData&)
{
    return false;
}

bool Gestures::gestureEvent(CorePlayer&, DisplayList&, const GestureRecord&)
{
    return false;
}

void ClipEvents::clipEvents(CorePlayer&, int32_t) {}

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

bool StageEvents::keyboardEvent(DisplayList&, const char*, int32_t, int32_t, int32_t)
{
    return false;
}

bool StageEvents::orientationChanging(DisplayList&, int32_t, int32_t)
{
    return true;
}

void StageEvents::orientationChanged(DisplayList&, int32_t, int32_t) {}

void KeyboardFocus::assignFocus(DisplayList&, SObject*) {}

bool KeyboardFocus::hasFocus(DisplayList&)
{
    return false;
}

bool TextFields::textCapture(DisplayList&, int32_t, int32_t, bool)
{
    return false;
}

void TextFields::updateLinkHover(DisplayList&, int32_t, int32_t) {}

bool TextFields::hasTextSelection(DisplayList&)
{
    return false;
}

bool TextFields::wantsSoftKeyboard(DisplayList&, SObject*)
{
    return false;
}

ScriptPlayer* TextFields::captureMovie(DisplayList&)
{
    return nullptr;
}

render::SRECT StagePan::panRect(DisplayList&)
{
    render::SRECT none;
    render::rectSetEmpty(&none);
    return none;
}

void StagePan::panStage(DisplayList&, int32_t, int32_t) {}

bool DomainSettings::safeFullScreen(CorePlayer&)
{
    return false;
}

} // namespace vello::viewseams
