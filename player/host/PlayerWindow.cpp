#include "player/host/PlayerWindow.h"

#include "player/host/NativeMenus.h"

#include "vm/core/ScriptObject.h"
#include "memory/WriteBarrier.h"

namespace vello::coreplayer {

Window::Window(CorePlayer* owner, View* view, CloseCallback onClosed)
    : player(owner)
    , m_view(view)
    , m_closeCallback(onClosed)
{
}

Window::~Window() = default;

Menu* Window::getMenu() const { return m_menu.get(); }

void Window::setMenu(Menu* menu) { m_menu.set(menu, player->gc()); }

void Window::setX(int32_t x)
{
    render::SRECT bounds = getBounds();
    bounds.xmax = x + (bounds.xmax - bounds.xmin);
    bounds.xmin = x;
    setBounds(bounds);
}

void Window::setY(int32_t y)
{
    render::SRECT bounds = getBounds();
    bounds.ymax = y + (bounds.ymax - bounds.ymin);
    bounds.ymin = y;
    setBounds(bounds);
}

void Window::setWidth(int32_t width)
{
    render::SRECT bounds = getBounds();
    bounds.xmax = bounds.xmin + width;
    setBounds(bounds);
}

void Window::setHeight(int32_t height)
{
    render::SRECT bounds = getBounds();
    bounds.ymax = bounds.ymin + height;
    setBounds(bounds);
}

} // namespace vello::coreplayer
