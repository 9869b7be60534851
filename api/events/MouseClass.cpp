#include "api/events/MouseClass.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"

#include "memory/WriteBarrier.h"

namespace ovrik {
namespace {

// The cursor names by the player's kinds; the setter takes exactly these texts.
constexpr EnumEntry kCursorNames[] = {
    {"arrow", int32_t(vello::CursorKind::Arrow)},
    {"button", int32_t(vello::CursorKind::Button)},
    {"hand", int32_t(vello::CursorKind::Hand)},
    {"ibeam", int32_t(vello::CursorKind::IBeam)},
    {"auto", int32_t(vello::CursorKind::Auto)},
    {nullptr, 0},
};

} // namespace

void MouseClass::hide()
{
    player().setMouseVisible(false);
}

void MouseClass::show()
{
    player().setMouseVisible(true);
}

bool MouseClass::get_supportsCursor()
{
    return player().supportsCursor();
}

String* MouseClass::get_cursor()
{
    const int32_t kind = int32_t(player().cursorKind());
    for (const EnumEntry* entry = kCursorNames; entry->text; ++entry) {
        if (entry->value == kind)
            return core()->internConstantString(entry->text);
    }
    return core()->internConstantString("auto");
}

void MouseClass::set_cursor(String* name)
{
    const int32_t kind = PlayerToplevel::of(toplevel())->enumValueFromString(kCursorNames, "cursor", name);
    player().setCursorKind(vello::CursorKind(kind));
}

MouseCursorDataObject::~MouseCursorDataObject()
{
    Gelmo::GC::clearRC(&m_data);
}

ScriptObject* MouseCursorDataObject::get_hotSpot()
{
    return PlayerToplevel::of(toplevel())->createPoint(m_hotSpotX, m_hotSpotY);
}

void MouseCursorDataObject::set_hotSpot(ScriptObject* point)
{
    PlayerToplevel::of(toplevel())->checkNull(point, "hotSpot");
    m_hotSpotX = AvmCore::toNumber(getSlotAtom(point, playerglobal::slot::Point_x - 1));
    m_hotSpotY = AvmCore::toNumber(getSlotAtom(point, playerglobal::slot::Point_y - 1));
}

void MouseCursorDataObject::set_data(ScriptObject* data)
{
    Gelmo::GC::writeBarrierRCInfer(&m_data, data);
}

} // namespace ovrik
