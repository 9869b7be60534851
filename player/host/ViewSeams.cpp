#include "player/host/ViewSeams.h"

#include "player/host/CorePlayer.h"

namespace vello::viewseams {

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

bool handleMouseEvent(CorePlayer&, DisplayList& list, int32_t code, int32_t x, int32_t y, int32_t buttons)
{
    return hooks().handleMouseEvent && hooks().handleMouseEvent(list, code, x, y, buttons);
}

bool trackButton(DisplayList& list, SObject* hit, int32_t buttonState)
{
    return hooks().trackButton && hooks().trackButton(list, hit, buttonState);
}

void dragMove(CorePlayer&, int32_t x, int32_t y)
{
    if (hooks().dragMove)
        hooks().dragMove(x, y);
}

void touchDragMove(CorePlayer&, int32_t id, int32_t x, int32_t y)
{
    if (hooks().touchDragMove)
        hooks().touchDragMove(id, x, y);
}

bool handleTouchEvent(CorePlayer&, DisplayList& list, const coreplayer::TouchEventData& record)
{
    return hooks().handleTouchEvent && hooks().handleTouchEvent(list, record);
}

bool gestureEvent(CorePlayer&, DisplayList& list, const GestureRecord& record)
{
    return hooks().gestureEvent && hooks().gestureEvent(list, record);
}

void clipEvents(CorePlayer&, int32_t bit)
{
    if (hooks().clipEvents)
        hooks().clipEvents(bit);
}

void stageEvent(DisplayList& list, const char* type)
{
    if (hooks().stageEvent)
        hooks().stageEvent(list, type);
}

bool keyboardEvent(DisplayList& list, const char* type, int32_t charCode, int32_t keyCode, int32_t location)
{
    return hooks().keyboardEvent && hooks().keyboardEvent(list, type, charCode, keyCode, location);
}

bool orientationChanging(DisplayList& list, int32_t before, int32_t after)
{
    return !hooks().orientationChanging || hooks().orientationChanging(list, before, after);
}

void orientationChanged(DisplayList& list, int32_t before, int32_t after)
{
    if (hooks().orientationChanged)
        hooks().orientationChanged(list, before, after);
}

bool hasFocus(DisplayList& list)
{
    return hooks().hasFocus && hooks().hasFocus(list);
}

bool textCapture(DisplayList& list, int32_t x, int32_t y, bool release)
{
    return hooks().textCapture && hooks().textCapture(list, x, y, release);
}

void updateLinkHover(DisplayList&, int32_t, int32_t) {}

bool hasTextSelection(DisplayList&)
{
    return false;
}

bool wantsSoftKeyboard(DisplayList& list, SObject* hit)
{
    return hooks().wantsSoftKeyboard && hooks().wantsSoftKeyboard(list, hit);
}

render::SRECT panRect(DisplayList& list)
{
    if (hooks().panRect)
        return hooks().panRect(list);
    render::SRECT none;
    render::rectSetEmpty(&none);
    return none;
}

void panStage(DisplayList& list, int32_t dx, int32_t dy)
{
    if (hooks().panStage)
        hooks().panStage(list, dx, dy);
}

void updateScreen(DisplayList& list)
{
    if (hooks().updateScreen)
        hooks().updateScreen(list);
}

bool safeFullScreen(CorePlayer& player)
{
    return hooks().safeFullScreen && hooks().safeFullScreen(player);
}

bool useHandCursor(CorePlayer& player, SObject* node)
{
    if (hooks().useHandCursor)
        return hooks().useHandCursor(node);
    return player.nodeBooleanProperty(node, "useHandCursor", true);
}

} // namespace vello::viewseams
