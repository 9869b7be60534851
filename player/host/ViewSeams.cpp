#include "player/host/ViewSeams.h"

#include "player/host/CorePlayer.h"

namespace vello::viewseams {

bool MouseDispatch::handleMouseEvent(CorePlayer& player, DisplayList& list, int32_t code, int32_t x, int32_t y,
                                     int32_t clickCount)
{
    return player.handleMouseEvent(list, code, x, y, clickCount, nullptr);
}

bool MouseDispatch::useHandCursor(CorePlayer& player, SObject* node)
{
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

void StageEvents::stageEvent(DisplayList&, const char*) {}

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
