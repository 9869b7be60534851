// The conversions of older-engine values: to a primitive, text, a name, a string
// representation, a number, a boolean and an object, under the rules of the SWF version
// in force (how undefined prints, whether strings are true by length, whether booleans
// print as digits, whether a failed number is NaN or 0).
#include "player/script2/ScriptConversions.h"

#include "player/script2/Script2Host.h"

#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/StringRep16.h"
#include "player/script2/NumberToText.h"
#include "player/script2/ScriptNameServices.h"
#include "player/core/PlayerConversions.h"
#include "player/script2/ScriptServices.h"

#include "player/display/SObject.h"

#include <cmath>
#include <limits>

namespace vello {

namespace {

constexpr uint8_t kTypeStringObject = 6;
constexpr uint8_t kTypeDate = 8;

// The string a String object carries in its native record, or null.
StringRep16* stringOfObject(ScriptObject* object)
{
    if (!object || object->type() != kTypeStringObject)
        return nullptr;
    const ScriptObjectNativeRecord* native = object->nativeRecord();
    if (!native || (native->m_value.kind() != ScriptAtom::kString && native->m_value.kind() != ScriptAtom::kName))
        return nullptr;
    return static_cast<StringRep16*>(native->m_value.untaggedPointer());
}

// After one optional sign: "0x" or "0X".
bool isHexPrefix(const char* text)
{
    if (*text == '+' || *text == '-')
        ++text;
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// After one optional sign: "0" followed only by octal digits.
bool isOctalForm(const char* text)
{
    if (*text == '+' || *text == '-')
        ++text;
    if (*text != '0')
        return false;
    for (++text; *text; ++text) {
        if (*text < '0' || *text > '7')
            return false;
    }
    return true;
}

double numberOfText(const Script2Host& player, const char* text, double fallback, bool lenient)
{
    double number = fallback;
    const int running = player.version().runningSwfVersion();
    if (running != 0 && running <= 5) {
        parseNumber(text, number, !lenient);
        return number;
    }
    int32_t integer = 0;
    if (isHexPrefix(text))
        return parseIntRadix(text + 2, integer, 16, true) ? double(integer) : std::numeric_limits<double>::quiet_NaN();
    if (isOctalForm(text))
        return parseIntRadix(text, integer, 8, true) ? double(integer) : std::numeric_limits<double>::quiet_NaN();
    parseNumber(text, number, true);
    return number;
}

} // namespace

bool ScriptConversions::swf7Rules() const
{
    if (m_player.security().m_activeScriptPlayer)
        return m_player.security().m_activeScriptPlayer->swfVersion > 6;
    return m_player.version().rootCaseSensitive();
}

char* ScriptConversions::numberToString(double value)
{
    return numberToHeapText(value);
}

bool ScriptConversions::toPrimitive(const ScriptAtom& value, ScriptAtom& out, int hint)
{
    const ScriptAtom actual = value.unboxed();
    if (actual.kind() != ScriptAtom::kObject) {
        out = actual;
        return true;
    }
    auto* const object = static_cast<ScriptObject*>(actual.pointer());
    const bool text = hint == kHintString || (hint == kHintDefault && object && object->type() == kTypeDate);
    if (m_player.scriptCalls().callMethodByName(object, nullptr, text ? "toString" : "valueOf", 0, false, nullptr, 0, false))
        m_player.abortPendingActions(1);
    out = m_player.stack().pop();
    return out.kind() != ScriptAtom::kObject;
}

char* ScriptConversions::toString(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    char* text = nullptr;
    switch (actual.kind()) {
    case ScriptAtom::kInteger:
        text = intToString(actual.intValue(), 10);
        break;
    case ScriptAtom::kNumber:
        text = numberToString(actual.pointer() ? actual.numberValue() : 0.0);
        break;
    case ScriptAtom::kUndefined:
        text = duplicateCString(swf7Rules() ? "undefined" : "");
        break;
    case ScriptAtom::kMovieClip: {
        const SObject* const node = actual.toSObject();
        const char* const path = node ? m_player.nodeTargetPath(node, '.') : nullptr;
        text = duplicateCString(path ? path : "");
        break;
    }
    case ScriptAtom::kString:
    case ScriptAtom::kName:
        text = actual.toCString();
        break;
    case ScriptAtom::kObject: {
        auto* const object = static_cast<ScriptObject*>(actual.pointer());
        if (StringRep16* string = stringOfObject(object)) {
            text = string->toCString();
            break;
        }
        if (m_player.scriptCalls().callMethodByName(object, nullptr, "toString", 0, false, nullptr, 0, false))
            m_player.abortPendingActions(1);
        ScriptAtom result;
        result = m_player.stack().pop();
        if (result.kind() == ScriptAtom::kString || result.kind() == ScriptAtom::kName)
            text = result.toCString();
        else
            text = duplicateCString(object && object->isFunction() ? "[type Function]" : "[type Object]");
        result.release();
        break;
    }
    case ScriptAtom::kNull:
        text = duplicateCString("null");
        break;
    case ScriptAtom::kKindBoolean:
        if (m_player.version().swf4Code())
            text = duplicateCString(actual.word() == ScriptAtom::kTrue ? "1" : "0");
        else
            text = duplicateCString(actual.word() == ScriptAtom::kTrue ? "true" : "false");
        break;
    default:
        break;
    }
    return text ? text : duplicateCString("");
}

void ScriptConversions::toName(ScriptAtom& out, const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    out.setUndefined();
    switch (actual.kind()) {
    case ScriptAtom::kInteger:
        internIndexName(out, m_player, actual.intValue());
        break;
    case ScriptAtom::kNumber:
        numberToStringAtom(out, m_player, actual.pointer() ? actual.numberValue() : 0.0);
        if (out.stringRep())
            out.setName(out.stringRep());
        break;
    case ScriptAtom::kString:
        internStringRep(out, m_player, actual.stringRep());
        break;
    case ScriptAtom::kName:
        out.setWord(actual.word());
        break;
    case ScriptAtom::kUndefined:
        out.setWord((swf7Rules() ? m_player.scriptNames().names().m_nameUndefined : m_player.scriptNames().names().m_emptyStringAtom).word());
        break;
    case ScriptAtom::kNull:
        out.setWord(m_player.scriptNames().names().m_nameNull.word());
        break;
    case ScriptAtom::kKindBoolean:
        out.setWord(m_player.scriptNames().names().m_booleanNames[actual.word() == ScriptAtom::kTrue ? 1 : 0].word());
        break;
    default:
        break;
    }
    if (out.isUndefined()) {
        char* const text = toString(actual);
        m_player.scriptNames().makeName(out, text);
        freeCString(text);
    }
}

void ScriptConversions::toStringRep(StringRep16*& out, const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    StringRep16* candidate = m_player.emptyString();
    switch (actual.kind()) {
    case ScriptAtom::kInteger:
        if (StringRep16* cached = m_player.scriptNames().cachedIndexName(actual.intValue()))
            candidate = cached;
        break;
    case ScriptAtom::kString:
    case ScriptAtom::kName:
        if (actual.stringRep())
            candidate = actual.stringRep();
        break;
    case ScriptAtom::kObject:
        if (StringRep16* string = stringOfObject(static_cast<ScriptObject*>(actual.pointer())))
            candidate = string;
        break;
    default:
        break;
    }
    const bool nativePage = m_player.version().currentSwfVersion() <= 5;
    if (candidate != m_player.emptyString() && !candidate->isEmpty()
        && (candidate->codePage() != StringRep16::kCodePageUnicode) == nativePage) {
        out = candidate;
        return;
    }
    char* const text = toString(actual);
    out = text ? StringRep16::fromCString(m_player, text, m_player.version().currentSwfVersion()) : m_player.emptyString();
    freeCString(text);
}

void ScriptConversions::toVelloString(const ScriptAtom& value, VelloString& out)
{
    char* const text = toString(value);
    out.assignCString(text);
    freeCString(text);
}

double ScriptConversions::toNumber(const ScriptAtom& value, bool strictNaN)
{
    const bool lenient = m_player.version().swf4Code() && !strictNaN;
    const double fallback = lenient ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    const ScriptAtom actual = value.unboxed();
    switch (actual.kind()) {
    case ScriptAtom::kInteger:
        return actual.intValue();
    case ScriptAtom::kNumber:
        return actual.pointer() ? actual.numberValue() : 0.0;
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull:
        return !strictNaN && !swf7Rules() ? 0.0 : fallback;
    case ScriptAtom::kString:
    case ScriptAtom::kName: {
        VelloString text;
        toVelloString(actual, text);
        return numberOfText(m_player, text.c_str(), fallback, lenient);
    }
    case ScriptAtom::kObject: {
        ScriptAtom primitive;
        toPrimitive(actual, primitive, kHintNumber);
        // A number is the result; another primitive converts leniently; an object
        // that stays one gives the default.
        const double number = primitive.kind() == ScriptAtom::kObject ? fallback : toNumber(primitive, false);
        primitive.release();
        return number;
    }
    case ScriptAtom::kKindBoolean:
        return actual.word() == ScriptAtom::kTrue ? 1.0 : 0.0;
    default:
        return fallback;
    }
}

bool ScriptConversions::toBoolean(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    switch (actual.kind()) {
    case ScriptAtom::kInteger:
        return actual.intValue() != 0;
    case ScriptAtom::kNumber: {
        const double number = actual.pointer() ? actual.numberValue() : 0.0;
        return !std::isnan(number) && number != 0;
    }
    case ScriptAtom::kMovieClip:
    case ScriptAtom::kObject:
        return true;
    case ScriptAtom::kString:
    case ScriptAtom::kName: {
        if (swf7Rules()) {
            StringRep16* const text = actual.stringRep();
            return text && !text->isEmpty() && text->buffer()[0] != 0;
        }
        const double number = toNumber(actual, false);
        return !std::isnan(number) && number != 0;
    }
    case ScriptAtom::kKindBoolean:
        return actual.word() == ScriptAtom::kTrue;
    default:
        return false;
    }
}

bool ScriptConversions::wrapPrimitive(const ScriptAtom& value, ScriptAtom& out)
{
    const ScriptAtom actual = value.unboxed();
    const char* className = nullptr;
    switch (actual.kind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
        className = "Number";
        break;
    case ScriptAtom::kString:
    case ScriptAtom::kName:
        className = "String";
        break;
    case ScriptAtom::kKindBoolean:
        className = "Boolean";
        break;
    case ScriptAtom::kMovieClip:
    case ScriptAtom::kObject:
        out = actual;
        return true;
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull:
        out = actual;
        return false;
    default:
        return false;
    }
    m_player.stack().push(actual);
    ScriptAtom name;
    m_player.scriptNames().makeName(name, className);
    m_player.scriptCalls().callFunction(m_player.scriptGlobals().getSystemObject(true), nullptr, name, 1, true, nullptr, 0, false);
    out = m_player.stack().pop();
    // The wrapper of a text-field variable's value stays bound to that variable.
    const ScriptAtom variable = value.boxedValue();
    if (variable.tag() == ScriptAtom::kName && out.kind() == ScriptAtom::kObject) {
        auto* const wrapper = static_cast<ScriptObject*>(out.untaggedPointer());
        out.boxForVariable(m_player, variable);
        wrapper->setBoundVariable(variable);
    }
    return true;
}

ScriptObject* ScriptConversions::toObject(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    switch (actual.kind()) {
    case ScriptAtom::kObject:
        return static_cast<ScriptObject*>(actual.pointer());
    case ScriptAtom::kMovieClip:
        if (auto* handle = static_cast<ScriptObjectHandle*>(actual.pointer()))
            return handle->getScriptObject(false);
        return nullptr;
    default:
        break;
    }
    ScriptAtom wrapped;
    if (!wrapPrimitive(value, wrapped))
        return nullptr;
    ScriptObject* const object = wrapped.kind() == ScriptAtom::kObject ? static_cast<ScriptObject*>(wrapped.untaggedPointer()) : nullptr;
    wrapped.release();
    return object;
}

} // namespace vello
