#include "api/display/DisplayObject.h"

#include "api/events/StandInCalls.h"

#include <string>

namespace ovrik {

namespace {

size_t valueIndex(int32_t code)
{
    return code >= 0 && code < DisplayObject::kPropertyCodeCount ? size_t(code) : 0;
}

} // namespace

double DisplayObject::getPositionProperty(int32_t code)
{
    recordStandInCall("DisplayObject::getPositionProperty", {std::to_string(code)});
    return m_standInValues[valueIndex(code)];
}

void DisplayObject::setPositionProperty(int32_t code, double value)
{
    recordStandInCall("DisplayObject::setPositionProperty", {std::to_string(code), describeDouble(value)});
    m_standInValues[valueIndex(code)] = value;
}

double DisplayObject::getScaleProperty(int32_t code)
{
    recordStandInCall("DisplayObject::getScaleProperty", {std::to_string(code)});
    return m_standInValues[valueIndex(code)];
}

void DisplayObject::setScaleProperty(int32_t code, double value)
{
    recordStandInCall("DisplayObject::setScaleProperty", {std::to_string(code), describeDouble(value)});
    m_standInValues[valueIndex(code)] = value;
}

bool DisplayObject::getVisibleProperty(int32_t code)
{
    recordStandInCall("DisplayObject::getVisibleProperty", {std::to_string(code)});
    return m_standInValues[valueIndex(code)] != 0;
}

void DisplayObject::setVisibleProperty(int32_t code, bool value)
{
    recordStandInCall("DisplayObject::setVisibleProperty", {std::to_string(code), describeBool(value)});
    m_standInValues[valueIndex(code)] = value ? 1 : 0;
}

} // namespace ovrik
