// An instance of Date: one calendar record, and the natives the compiled methods of the
// class reach it through: the time value, the eighteen field getters, `_get` by field
// index, `_setTime`, the text forms and the fourteen field setters.
#pragma once

#include "vm/builtins/Date.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class String;

class DateObject : public ScriptObject {
public:
    DateObject(VTable* ivtable, ScriptObject* delegate, const Date& date)
        : ScriptObject(ivtable, delegate)
        , m_date(date)
    {
    }
    ~DateObject() override;

    // The Date `value` is, or null.
    static DateObject* as(Atom value);

    const Date& date() const { return m_date; }

    // --- Natives ---

    double valueOf() const { return m_date.getTime(); }
    // Text form 0-6 (see Date::toString); the empty String for another index.
    String* _toString(int32_t index) const;
    double _setTime(double t)
    {
        m_date.setTime(t);
        return m_date.getTime();
    }
    double _get(int32_t index) const { return m_date.getTimeField(index); }

    double getUTCFullYear() const { return m_date.getTimeField(0); }
    double getUTCMonth() const { return m_date.getTimeField(1); }
    double getUTCDate() const { return m_date.getTimeField(2); }
    double getUTCDay() const { return m_date.getTimeField(3); }
    double getUTCHours() const { return m_date.getTimeField(4); }
    double getUTCMinutes() const { return m_date.getTimeField(5); }
    double getUTCSeconds() const { return m_date.getTimeField(6); }
    double getUTCMilliseconds() const { return m_date.getTimeField(7); }
    double getFullYear() const { return m_date.getTimeField(8); }
    double getMonth() const { return m_date.getTimeField(9); }
    double getDate() const { return m_date.getTimeField(10); }
    double getDay() const { return m_date.getTimeField(11); }
    double getHours() const { return m_date.getTimeField(12); }
    double getMinutes() const { return m_date.getTimeField(13); }
    double getSeconds() const { return m_date.getTimeField(14); }
    double getMilliseconds() const { return m_date.getTimeField(15); }
    double getTimezoneOffset() const { return m_date.getTimeField(16); }
    double getTime() const { return m_date.getTimeField(17); }

    // The field setters: code 1-7 sets, from the year to the milliseconds, the named
    // field and those after it in local time, -1 to -7 the same in UTC.
    enum FieldCode : int32_t {
        kFullYear = 1,
        kMonth,
        kDate,
        kHours,
        kMinutes,
        kSeconds,
        kMilliseconds,
    };
    double _setFullYear(const Atom* values, uint32_t count) { return setFields(kFullYear, values, count); }
    double _setMonth(const Atom* values, uint32_t count) { return setFields(kMonth, values, count); }
    double _setDate(const Atom* values, uint32_t count) { return setFields(kDate, values, count); }
    double _setHours(const Atom* values, uint32_t count) { return setFields(kHours, values, count); }
    double _setMinutes(const Atom* values, uint32_t count) { return setFields(kMinutes, values, count); }
    double _setSeconds(const Atom* values, uint32_t count) { return setFields(kSeconds, values, count); }
    double _setMilliseconds(const Atom* values, uint32_t count) { return setFields(kMilliseconds, values, count); }
    double _setUTCFullYear(const Atom* values, uint32_t count) { return setFields(-kFullYear, values, count); }
    double _setUTCMonth(const Atom* values, uint32_t count) { return setFields(-kMonth, values, count); }
    double _setUTCDate(const Atom* values, uint32_t count) { return setFields(-kDate, values, count); }
    double _setUTCHours(const Atom* values, uint32_t count) { return setFields(-kHours, values, count); }
    double _setUTCMinutes(const Atom* values, uint32_t count) { return setFields(-kMinutes, values, count); }
    double _setUTCSeconds(const Atom* values, uint32_t count) { return setFields(-kSeconds, values, count); }
    double _setUTCMilliseconds(const Atom* values, uint32_t count) { return setFields(-kMilliseconds, values, count); }

    // The body of the setters: the values, converted to numbers in order, replace the
    // field of `code` and those after it (values past the milliseconds are ignored);
    // fields not given keep theirs. A value that is not a finite number stops the
    // conversion and makes the date invalid, even one past the setter's own fields.
    // Answers the new time value.
    double setFields(int32_t code, const Atom* values, uint32_t count);

    // "<", text form 0, ">@" and the object's atom in hexadecimal.
    void print(PrintWriter& out) const override;

private:
    Date m_date;
};

} // namespace ovrik
