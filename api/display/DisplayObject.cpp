#include "api/display/DisplayObject.h"

#include "api/events/StandInCalls.h"
#include "player/display/SObject.h"
#include "player/script3/DisplayObjectStandIns.h"

#include <string>

namespace ovrik {

vello::DisplayList* DisplayObject::getDisplayList() const
{
    const vello::DisplayObjectStandIn* display = vello::DisplayObjectStandIn::of(core());
    vello::SObject* node = display ? display->nodeOf(this) : nullptr;
    return node ? node->getDisplayList() : nullptr;
}

double DisplayObject::standInGet(const char* name, int32_t code)
{
    recordStandInCall(this, name, {std::to_string(code)});
    return m_standInValues[valueIndex(code)];
}

void DisplayObject::standInSet(const char* name, int32_t code, double value, std::string text)
{
    recordStandInCall(this, name, {std::to_string(code), std::move(text)});
    m_standInValues[valueIndex(code)] = value;
}

size_t DisplayObject::valueIndex(int32_t code)
{
    return code >= 0 && code < kPropertyCodeCount ? size_t(code) : 0;
}

double DisplayObject::getPositionProperty(int32_t code)
{
    return standInGet("DisplayObject::getPositionProperty", code);
}

void DisplayObject::setPositionProperty(int32_t code, double value)
{
    standInSet("DisplayObject::setPositionProperty", code, value, describeDouble(value));
}

double DisplayObject::getScaleProperty(int32_t code)
{
    return standInGet("DisplayObject::getScaleProperty", code);
}

void DisplayObject::setScaleProperty(int32_t code, double value)
{
    standInSet("DisplayObject::setScaleProperty", code, value, describeDouble(value));
}

bool DisplayObject::getVisibleProperty(int32_t code)
{
    return standInGet("DisplayObject::getVisibleProperty", code) != 0;
}

void DisplayObject::setVisibleProperty(int32_t code, bool value)
{
    standInSet("DisplayObject::setVisibleProperty", code, value ? 1 : 0, describeBool(value));
}

} // namespace ovrik
