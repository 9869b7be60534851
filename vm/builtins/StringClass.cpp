#include "vm/builtins/StringClass.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include "platform/Assert.h"

#include <algorithm>

namespace ovrik {

namespace {

bool isFunction(Toplevel* toplevel, Atom value)
{
    ClassClosure* functions = toplevel->functionClass();
    return functions && isObject(value) && !isNull(value) && AvmCore::istype(value, functions->ivtable()->traits());
}

} // namespace

Atom StringClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom StringClass::construct(int32_t argc, Atom* argv)
{
    AvmCore* c = core();
    String* value = argc >= 1 ? c->atomToString(argv[1]) : c->constants().empty;
    return stringAtom(value);
}

RegExpObject* StringClass::regexpOf(Atom pattern)
{
    if (RegExpObject* regexp = RegExpObject::as(pattern))
        return regexp;
    auto* regexps = static_cast<RegExpClass*>(toplevel()->builtinClass(BuiltinClassId::RegExp));
    TARMO_ASSERT(regexps);
    return regexps->newRegExp(core()->atomToString(pattern), core()->constants().empty);
}

ArrayObject* StringClass::_split(String* subject, Atom delimiter, uint32_t limit)
{
    ArrayObject* pieces = ArrayClass::of(toplevel())->newArray();
    if (limit == 0)
        return pieces;
    if (subject->isEmpty()) {
        pieces->appendElement(stringAtom(subject));
        return pieces;
    }
    if (RegExpObject* regexp = RegExpObject::as(delimiter))
        return regexp->split(subject, limit);
    AvmCore* c = core();
    String* d = c->atomToString(delimiter);
    StringTable& strings = c->strings();
    const int32_t length = subject->length();
    if (d->isEmpty()) {
        const uint32_t count = std::min(uint32_t(length), limit);
        for (uint32_t i = 0; i < count; ++i)
            pieces->appendElement(stringAtom(subject->substring(strings, int32_t(i), int32_t(i) + 1)));
        return pieces;
    }
    // Positions fit 64 bits past the end: a start one delimiter beyond the last unit ends.
    int64_t start = 0;
    while (start <= length && pieces->getLength() < limit) {
        int32_t pos = subject->indexOf(d, int32_t(start));
        if (pos < 0)
            pos = length;
        pieces->appendElement(stringAtom(subject->substring(strings, int32_t(start), pos)));
        start = int64_t(pos) + d->length();
    }
    return pieces;
}

int32_t StringClass::_search(String* subject, Atom pattern)
{
    return regexpOf(pattern)->search(subject);
}

ArrayObject* StringClass::_match(String* subject, Atom pattern)
{
    return regexpOf(pattern)->match(subject);
}

String* StringClass::_replace(String* subject, Atom pattern, Atom replacement)
{
    AvmCore* c = core();
    ScriptObject* function = isFunction(toplevel(), replacement) ? atomPtr<ScriptObject>(replacement) : nullptr;
    String* text = function ? nullptr : c->atomToString(replacement);
    if (RegExpObject* regexp = RegExpObject::as(pattern))
        return function ? regexp->replaceByFunction(subject, function) : regexp->replaceByString(subject, text);
    String* p = c->atomToString(pattern);
    const int32_t pos = subject->indexOf(p, 0);
    if (pos < 0)
        return subject;
    if (function) {
        // The position is an int atom below 2^28 and a double from there on.
        Atom argv[4] = {undefinedAtom, stringAtom(p), intToAtom(c->gc(), pos), stringAtom(subject)};
        text = c->atomToString(function->call(3, argv));
    }
    StringTable& strings = c->strings();
    String* result = subject->substring(strings, 0, pos);
    result = String::append(strings, result, text);
    return String::append(strings, result, subject->substring(strings, pos + p->length(), subject->length()));
}

String* StringClass::fromCharCode(const Atom* codes, uint32_t count)
{
    AvmCore* c = core();
    StringTable& strings = c->strings();
    String* result = c->constants().empty;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t unit = char16_t(AvmCore::toInt32(codes[i]) & 0xFFFF);
        if (unit <= 0xFF) {
            const uint8_t narrow = uint8_t(unit);
            result = String::append(strings, result, UnitText(&narrow, 1));
        } else {
            result = String::append(strings, result, UnitText(&unit, 1));
        }
    }
    return result;
}

} // namespace ovrik
