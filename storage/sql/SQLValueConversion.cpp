#include "storage/sql/SQLValueConversion.h"

#include "storage/sql/ExecuteSQLStatement.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/Date.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"

#include <climits>
#include <cmath>

namespace ovrik {
namespace {

Atom dateOfJulianDay(PlayerToplevel* toplevel, double julianDay)
{
    const SQLCalendarFields fields = sqlCalendarFields(julianDay);
    const double seconds = std::floor(fields.seconds);
    const double ms = std::trunc((fields.seconds - seconds) * 1000.0);
    const Date local(fields.year, fields.month - 1, fields.day, fields.hours, fields.minutes, seconds, ms, false);
    return static_cast<DateClass*>(toplevel->dateClass())->newDate(local.getTime())->atom();
}

Atom constructWith(ClassClosure* cls, Atom argument)
{
    Atom argv[2] = {cls->atom(), argument};
    return cls->construct(1, argv);
}

// `new XML(s)` or `new XMLList(s)`; the text itself when it does not parse.
Atom xmlOrText(PlayerToplevel* toplevel, ClassClosure* cls, String* text)
{
    const Atom textAtom = text ? stringAtom(text) : nullObjectAtom;
    TryFrame frame(toplevel->core());
    try {
        const Atom made = constructWith(cls, textAtom);
        frame.leave();
        return made;
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return text ? textAtom : nullStringAtom;
    }
}

std::u16string unitsOf(String* text)
{
    const Utf16StringHolder held(text);
    return held.units() ? std::u16string(held.units(), size_t(held.length())) : std::u16string();
}

void classify(PlayerToplevel* toplevel, Atom value, SQLParameter& parameter)
{
    if (DateObject* date = DateObject::as(value)) {
        parameter.kind = SQLParameterKind::Date;
        parameter.value = date->valueOf();
    } else if (isBoolean(value)) {
        parameter.kind = SQLParameterKind::Boolean;
        parameter.value = int32_t(atomGetBoolean(value) ? 1 : 0);
    } else if (isNumber(value)) {
        const double number = atomNumber(value);
        if (number >= double(INT32_MIN) && number <= double(INT32_MAX) && double(int32_t(number)) == number) {
            parameter.kind = SQLParameterKind::Integer;
            parameter.value = int32_t(number);
        } else {
            parameter.kind = SQLParameterKind::Double;
            parameter.value = number;
        }
    } else if (isNullOrUndefined(value)) {
        parameter.kind = SQLParameterKind::Null;
    } else if (XMLObject* xml = XMLObject::as(value)) {
        parameter.kind = SQLParameterKind::XML;
        parameter.value = unitsOf(xml->toXMLString());
    } else if (XMLListObject* list = XMLListObject::as(value)) {
        parameter.kind = SQLParameterKind::XMLList;
        parameter.value = unitsOf(list->toXMLString());
    } else if (isString(value)) {
        parameter.kind = SQLParameterKind::String;
        parameter.value = unitsOf(atomPtr<String>(value));
    } else {
        auto* bytes = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
        bytes->writeObject(value);
        const ByteArray& written = bytes->byteArray();
        const uint8_t* data = written.buffer();
        parameter.kind = SQLParameterKind::Object;
        parameter.value = data ? SQLBytes(data, data + written.length()) : SQLBytes();
    }
}

} // namespace

Atom columnValue(const SQLRow& row, int32_t column, PlayerToplevel* toplevel)
{
    AvmCore* core = toplevel->core();
    const SQLAffinity affinity = row.columns->affinities[size_t(column)];
    switch (row.type(column)) {
    case SQLColumnType::Integer:
    case SQLColumnType::Float: {
        const double number = row.number(column);
        switch (affinity) {
        case SQLAffinity::Date:
            return dateOfJulianDay(toplevel, number);
        case SQLAffinity::Boolean:
            return booleanAtom(number != 0);
        case SQLAffinity::Text:
            return stringAtom(core->doubleToString(number));
        default:
            return core->doubleToAtom(number);
        }
    }
    case SQLColumnType::Text: {
        size_t length = 0;
        const char16_t* units = row.text(column, length);
        String* text = units ? core->newStringUTF16(units, int32_t(length)) : nullptr;
        switch (affinity) {
        case SQLAffinity::XML:
            return xmlOrText(toplevel, toplevel->xmlClass(), text);
        case SQLAffinity::XMLList:
            return xmlOrText(toplevel, toplevel->xmlListClass(), text);
        default:
            break;
        }
        if (!text)
            return nullObjectAtom;
        switch (affinity) {
        case SQLAffinity::Numeric: {
            const double number = AvmCore::toNumber(stringAtom(text));
            return std::isnan(number) ? stringAtom(text) : core->doubleToAtom(number);
        }
        case SQLAffinity::Date:
            return constructWith(toplevel->dateClass(), stringAtom(text));
        case SQLAffinity::Boolean:
            return booleanAtom(length != 0);
        default:
            return stringAtom(text);
        }
    }
    case SQLColumnType::Blob: {
        size_t length = 0;
        const uint8_t* bytes = row.blob(column, length);
        auto* array = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
        if (bytes && length)
            array->byteArray().write(bytes, uint32_t(length));
        array->byteArray().setPosition(0);
        return array->readObject();
    }
    default:
        return nullObjectAtom;
    }
}

void fillRowObject(const SQLRow& row, ScriptObject* object, PlayerToplevel* toplevel)
{
    auto* core = static_cast<PlayerAvmCore*>(toplevel->core());
    for (int32_t i = 0; i < row.columns->count(); ++i) {
        TryFrame frame(core);
        frame.setCatchKind(CatchKind::ReportsUncaught);
        try {
            const std::string& name = row.columns->names[size_t(i)];
            String* property = core->internStringUTF8(name.c_str(), int32_t(name.size()));
            toplevel->setPublicProperty(object, property, columnValue(row, i, toplevel));
            frame.leave();
        } catch (const ScriptException&) {
            ExceptionRecord* thrown = frame.restoreForCatch();
            core->handleUncaughtException(thrown, toplevel->getCurrentSecurityContext(), toplevel);
        }
    }
}

void captureParameters(ExecuteSQLStatement& operation, ScriptObject* parameters)
{
    operation.parameters.reset();
    if (!parameters)
        return;
    PlayerToplevel* toplevel = operation.connectionCalls()->toplevel();
    for (int32_t index = parameters->nextNameIndex(0); index != 0; index = parameters->nextNameIndex(index)) {
        const Atom name = parameters->nextName(index);
        const Atom value = parameters->nextValue(index);
        SQLParameter parameter;
        if (isString(name))
            parameter.name = unitsOf(atomPtr<String>(name));
        else
            parameter.index = AvmCore::toInt32(name);
        classify(toplevel, value, parameter);
        if (!operation.parameters)
            operation.parameters.emplace();
        operation.parameters->push_back(std::move(parameter));
    }
}

} // namespace ovrik
