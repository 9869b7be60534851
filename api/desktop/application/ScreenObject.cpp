#include "api/desktop/application/ScreenObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/host/ScreenManager.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/VTable.h"

#include <cmath>

namespace ovrik {

namespace {

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

void checkScreenPermission(AvmCore* core)
{
    static_cast<PlayerAvmCore*>(core)->checkRuntimePermission(PlayerAvmCore::kPermissionScreen);
}

ScriptObject* rectangleOf(PlayerToplevel* toplevel, const render::SRECT& r)
{
    return toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Rectangle), "nnnn", double(r.xmin),
                                     double(r.ymin), double(r.xmax) - double(r.xmin), double(r.ymax) - double(r.ymin));
}

int32_t roundedField(PlayerToplevel* toplevel, ScriptObject* rect, const char* name)
{
    AvmCore* const core = toplevel->core();
    return int32_t(std::lrint(AvmCore::toNumber(toplevel->getPublicProperty(rect->atom(), core->internConstantString(name)))));
}

} // namespace

vello::ScreenManager* ScreenClass::screenManager()
{
    if (!m_screenManager)
        m_screenManager = new vello::PlatformScreenManager;
    return m_screenManager;
}

ScreenObject* ScreenClass::makeScreen(const vello::ScreenInfo& info)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    auto* const screen = static_cast<ScreenObject*>(core->constructNative(toplevel, this, ""));
    screen->fill(rectangleOf(toplevel, info.bounds), rectangleOf(toplevel, info.visibleBounds), info.colourDepth);
    return screen;
}

ScriptObject* ScreenClass::arrayOf(const std::vector<const vello::ScreenInfo*>& infos)
{
    ArrayObject* const list = static_cast<ArrayClass*>(toplevelOf(this)->arrayClass())->newArray();
    for (size_t i = 0; i < infos.size(); ++i)
        list->setUintProperty(uint32_t(i), makeScreen(*infos[i])->atom());
    return list;
}

ScriptObject* ScreenClass::get_screens()
{
    checkScreenPermission(core());
    const vello::ScreenList screens = screenManager()->getScreens();
    std::vector<const vello::ScreenInfo*> infos;
    for (const auto& screen : screens)
        infos.push_back(screen.get());
    return arrayOf(infos);
}

ScriptObject* ScreenClass::get_mainScreen()
{
    checkScreenPermission(core());
    const std::unique_ptr<vello::ScreenInfo> main = screenManager()->getMainScreen();
    return main ? makeScreen(*main) : nullptr;
}

ScriptObject* ScreenClass::getScreensForRectangle(ScriptObject* rect)
{
    checkScreenPermission(core());
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (!rect)
        toplevel->throwTypeError(errors::kNullArgument, core()->internConstantString("rect"));
    const int32_t x = roundedField(toplevel, rect, "x");
    const int32_t y = roundedField(toplevel, rect, "y");
    const int32_t width = roundedField(toplevel, rect, "width");
    const int32_t height = roundedField(toplevel, rect, "height");
    const render::SRECT bounds{x, x + width, y, y + height};
    const vello::ScreenList screens = screenManager()->getScreensForRectangle(bounds);
    std::vector<const vello::ScreenInfo*> infos;
    for (const auto& screen : screens)
        infos.push_back(screen.get());
    return arrayOf(infos);
}

ScreenObject::ScreenObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    static_cast<PlayerAvmCore*>(core())->checkNativeConstruction(vtable->toplevel(), vtable->traits());
}

ScreenObject::~ScreenObject()
{
    Gelmo::GC::clearRC(&m_bounds);
    Gelmo::GC::clearRC(&m_visibleBounds);
}

void ScreenObject::fill(ScriptObject* bounds, ScriptObject* visibleBounds, int32_t colorDepth)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_bounds, bounds);
    Gelmo::GC::writeBarrierRC(gc(), this, &m_visibleBounds, visibleBounds);
    m_colorDepth = colorDepth;
}

} // namespace ovrik
