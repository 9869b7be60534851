// The native half of vello.globalization.DateTimeFormatter: a back-end date-time format
// engine for the requested locale, its styles or custom pattern, month and weekday names,
// first weekday and the text of a Date. Style, name-style and context arguments must be
// the interned constants of DateTimeStyle, DateTimeNameStyle and DateTimeNameContext,
// recognised by identity. Engine failures only change the status.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/DateFormatEngine.h"

#include "vm/builtins/DateObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class String;

class DateTimeFormatterClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The calendar service's locales; IllegalOperationError 1067 or 1000 on failure.
    ScriptObject* getAvailableLocaleIDNames();
};

class DateTimeFormatterObject : public ScriptObject {
public:
    DateTimeFormatterObject(VTable* vtable, ScriptObject* delegate);
    ~DateTimeFormatterObject() override;

    // TypeError 2007 for a null argument or an engine that cannot be opened ("Constructor
    // Failed", which "custom" gives); ArgumentError 2008 "DateTimeFormatterStyle" for a
    // string that is no style.
    void ctor(String* requestedLocaleIDName, String* dateStyle, String* timeStyle);
    void setDateTimeStyles(String* dateStyle, String* timeStyle);
    String* getDateStyle();
    String* getTimeStyle();

    String* get_lastOperationStatus();
    String* get_requestedLocaleIDName();
    String* get_actualLocaleIDName();

    // The text of a Date's fields in local or universal time; empty on an engine failure.
    String* formatImplementation(DateObject* dateTime, bool utc);
    // ArgumentError 2008 "invalid style or context" for a combination with no name list.
    ScriptObject* getMonthNames(String* nameStyle, String* context);
    ScriptObject* getWeekdayNames(String* nameStyle, String* context);
    int32_t getFirstWeekday();
    String* getDateTimePattern();
    void setDateTimePattern(String* pattern);

    globalization::DateFormatEngine* m_engine = nullptr;
    globalization::BackendStatus m_status = globalization::kStatusNoError;

private:
    // A style argument's engine code; null checks and ArgumentError 2008 as the setters say.
    int32_t styleCode(String* style, const char* parameter);
    String* styleString(int32_t which, const char* getter);
    // The symbol kind of a name list, after the null checks; 0 for no list.
    int32_t nameKind(String* nameStyle, String* context, bool months);
    ScriptObject* nameList(int32_t kind);
};

} // namespace ovrik
