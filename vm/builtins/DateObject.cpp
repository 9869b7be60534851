#include "vm/builtins/DateObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/UnitText.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ovrik {

DateObject::~DateObject() { m_date = Date(0.0); }

DateObject* DateObject::as(Atom value)
{
    if (!isObject(value))
        return nullptr;
    return dynamic_cast<DateObject*>(atomPtr<ScriptObject>(value));
}

String* DateObject::_toString(int32_t index) const
{
    char16_t buffer[Date::kTextCapacity];
    int32_t length = 0;
    if (!m_date.toString(buffer, index, length))
        return core()->constants().empty;
    return core()->newStringUTF16(buffer, length);
}

double DateObject::setFields(int32_t code, const Atom* values, uint32_t count)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // Year, month, date, hours, minutes, seconds, milliseconds.
    double fields[7] = {NaN, NaN, NaN, NaN, NaN, NaN, NaN};
    const bool utc = code < 0;
    const int32_t first = (utc ? -code : code) - 1;
    for (uint32_t i = 0; i < count && first + int32_t(i) < 7; ++i) {
        const double value = AvmCore::toNumber(values[i]);
        if (!std::isfinite(value)) {
            m_date = Date();
            return m_date.getTime();
        }
        fields[first + i] = value;
    }
    if (first > 2)
        m_date.setTimeFields(fields[3], fields[4], fields[5], fields[6], utc);
    else
        m_date.setDateFields(fields[0], fields[1], fields[2], utc);
    return m_date.getTime();
}

void DateObject::print(PrintWriter& out) const
{
    char16_t buffer[Date::kTextCapacity];
    int32_t length = 0;
    m_date.toString(buffer, 0, length);
    out.writeChar('<');
    out.writeUnits(UnitText(buffer, length));
    char address[32];
    std::snprintf(address, sizeof address, ">@%" PRIxPTR, uintptr_t(atom()));
    out.writeCString(address);
}

} // namespace ovrik
