#include "api/text/engine/TabStopObject.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

constexpr EnumEntry kAlignmentNames[] = {
    {"start", TabStopObject::kStart},
    {"center", TabStopObject::kCenter},
    {"end", TabStopObject::kEnd},
    {"decimal", TabStopObject::kDecimal},
    {nullptr, 0},
};

PlayerToplevel* toplevelOf(ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

} // namespace

ScriptObject* TabStopClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TabStopObject(ivtable, prototype);
}

TabStopObject::TabStopObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

String* TabStopObject::get_alignment()
{
    return core()->internConstantString(kAlignmentNames[m_alignment].text);
}

void TabStopObject::set_alignment(String* value)
{
    m_alignment = toplevelOf(this)->enumValueFromString(kAlignmentNames, "alignment", value);
}

void TabStopObject::set_position(double value)
{
    if (value < 0)
        toplevelOf(this)->throwArgumentError(errors::kInvalidParameter);
    m_position = value;
}

void TabStopObject::set_decimalAlignmentToken(String* value)
{
    toplevelOf(this)->checkNull(value, "decimalAlignmentToken");
    m_decimalAlignmentToken.set(gc(), this, core()->internString(value));
}

} // namespace ovrik
