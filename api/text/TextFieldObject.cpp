#include "api/text/TextFieldObject.h"

#include "api/events/StandInCalls.h"

#include <cstdio>
#include <string>

namespace ovrik {

namespace {

uint32_t withMask(uint32_t flags, uint32_t mask, bool value)
{
    return value ? flags | mask : flags & ~mask;
}

std::string describeMask(uint32_t mask)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", mask);
    return text;
}

} // namespace

void TextFieldObject::setFlag(uint32_t mask, bool value)
{
    recordStandInCall(this, "TextFieldObject::setFlag", {describeMask(mask), describeBool(value)});
    m_textFlags = withMask(m_textFlags, mask, value);
}

bool TextFieldObject::getFlag(uint32_t mask)
{
    return (m_textFlags & mask) != 0;
}

void TextFieldObject::setSelectableFlag(uint32_t mask, bool value)
{
    recordStandInCall(this, "TextFieldObject::setSelectableFlag", {describeMask(mask), describeBool(value)});
    m_textFlags = withMask(m_textFlags, mask, value);
}

bool TextFieldObject::getSelectableFlag(uint32_t mask)
{
    return (m_textFlags & mask) != 0;
}

void TextFieldObject::setText(String* text, int32_t format)
{
    recordStandInCall(this, "TextFieldObject::setText", {describeString(text), std::to_string(format)});
}

} // namespace ovrik
