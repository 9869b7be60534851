// The core's conversions of atoms, equality, comparison, type tests and E4X text.
#include "vm/core/AvmCore.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/E4XOperators.h"
#include "vm/core/MathUtils.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/XMLText.h"

#include "platform/Assert.h"

#include <cmath>
#include <string>

namespace ovrik {

namespace {

constexpr double kTwoTo32 = 4294967296.0;

// The kinds of value the language tells apart; the null words of every pointer kind
// are one null.
enum class ValueKind : uint8_t {
    Undefined,
    Null,
    Boolean,
    Number,
    String,
    Namespace,
    Object,
};

ValueKind valueKind(Atom atom)
{
    if (isNull(atom))
        return ValueKind::Null;
    switch (atomKind(atom)) {
    case kObjectType:
        return ValueKind::Object;
    case kStringType:
        return ValueKind::String;
    case kNamespaceType:
        return ValueKind::Namespace;
    case kSpecialType:
        return ValueKind::Undefined;
    case kBooleanType:
        return ValueKind::Boolean;
    case kIntptrType:
    case kDoubleType:
        return ValueKind::Number;
    }
    TARMO_FATAL("an atom of no kind");
}

ScriptObject* objectOf(Atom atom)
{
    return atomPtr<ScriptObject>(atom);
}

String* stringOf(Atom atom)
{
    return atomPtr<String>(atom);
}

String* namespaceURI(Atom atom)
{
    return atomPtr<Namespace>(atom)->getURI();
}

// The number a String spells: decimal first, then an integer whose "0x" prefix makes
// it hexadecimal. Surrounding white space is allowed, and white space alone is 0.
double stringToNumber(const String* s)
{
    double value = 0;
    if (MathUtils::convertStringToDouble(s, value, true))
        return value;
    return MathUtils::parseInt(s, 0, true);
}

// Whether the type, or one of its bases, is the built-in type `builtin`.
bool derivesFromBuiltin(const Traits* traits, BuiltinType builtin)
{
    for (const Traits* t = traits; t; t = t->base()) {
        if (t->builtinType() == builtin)
            return true;
    }
    return false;
}

// Whether `type` is among the supertypes of `traits`, read from the supertype lists the
// type keeps: a class at its depth of the primary array, an interface (or a type deeper
// than the array) in the secondary list.
bool hasSupertype(const Traits* traits, const Traits* type)
{
    if (traits == type)
        return true;
    if (type->primaryPosition() != Traits::kNotPrimary)
        return traits->primarySupertype(type->primaryPosition()) == type;
    for (Traits* const* p = traits->secondarySupertypes(); p && *p; ++p) {
        if (*p == type)
            return true;
    }
    return false;
}

bool isIntegral(double d)
{
    return std::isfinite(d) && std::trunc(d) == d;
}

} // namespace

Atom AvmCore::toPrimitive(Atom atom)
{
    switch (valueKind(atom)) {
    case ValueKind::Object: {
        const Atom primitive = objectOf(atom)->defaultValue();
        TARMO_ASSERT(!isObject(primitive));
        return primitive;
    }
    case ValueKind::Namespace:
        return stringAtom(namespaceURI(atom));
    default:
        return atom;
    }
}

// --- Numbers ---

double AvmCore::toNumber(Atom atom)
{
    switch (valueKind(atom)) {
    case ValueKind::Undefined:
        return kNaN;
    case ValueKind::Null:
        return 0;
    case ValueKind::Boolean:
        return atom == trueAtom ? 1 : 0;
    case ValueKind::Number:
        return atomNumber(atom);
    case ValueKind::String:
        return stringToNumber(stringOf(atom));
    case ValueKind::Namespace:
        return stringToNumber(namespaceURI(atom));
    case ValueKind::Object:
        return toNumber(toPrimitive(atom));
    }
    TARMO_FATAL("a value of no kind");
}

Atom AvmCore::numberAtom(Atom atom)
{
    if (isNumber(atom))
        return atom;
    if (isUndefined(atom))
        return m_nanAtom;
    return doubleToAtom(toNumber(atom));
}

Atom AvmCore::doubleToAtom(double value)
{
    return ovrik::doubleToAtom(gc(), value);
}

int32_t AvmCore::doubleToInt32(double value)
{
    if (value >= -2147483648.0 && value <= 2147483647.0)
        return int32_t(value);
    if (!std::isfinite(value))
        return 0;
    // The integral part modulo 2^32, read as a signed 32-bit number.
    double wrapped = std::fmod(std::trunc(value), kTwoTo32);
    if (wrapped < 0)
        wrapped += kTwoTo32;
    return int32_t(uint32_t(wrapped));
}

int32_t AvmCore::toInt32(Atom atom)
{
    if (isInteger(atom))
        return atomGetInt(atom);
    if (isBoolean(atom))
        return atom == trueAtom ? 1 : 0;
    return doubleToInt32(toNumber(atom));
}

uint32_t AvmCore::toUint32(Atom atom)
{
    return uint32_t(toInt32(atom));
}

bool AvmCore::toBoolean(Atom atom)
{
    switch (valueKind(atom)) {
    case ValueKind::Undefined:
    case ValueKind::Null:
        return false;
    case ValueKind::Boolean:
        return atom == trueAtom;
    case ValueKind::Number: {
        const double d = atomNumber(atom);
        return d == d && d != 0;
    }
    case ValueKind::String:
        return !stringOf(atom)->isEmpty();
    case ValueKind::Namespace:
    case ValueKind::Object:
        return true;
    }
    TARMO_FATAL("a value of no kind");
}

// --- Strings ---

String* AvmCore::atomToString(Atom atom)
{
    switch (valueKind(atom)) {
    case ValueKind::Undefined:
        return m_constants.undefined;
    case ValueKind::Null:
        return m_constants.null;
    case ValueKind::Boolean:
        return internConstantString(atom == trueAtom ? "true" : "false");
    case ValueKind::Number:
        return isInteger(atom) ? intToString(atomGetInt(atom)) : doubleToString(atomGetDouble(atom));
    case ValueKind::String:
        return stringOf(atom);
    case ValueKind::Namespace:
        return namespaceURI(atom);
    case ValueKind::Object: {
        const Atom primitive = objectOf(atom)->toString();
        TARMO_ASSERT(!isObject(primitive));
        return atomToString(primitive);
    }
    }
    TARMO_FATAL("a value of no kind");
}

// --- Equality and comparison ---

Atom AvmCore::equals(Atom a, Atom b)
{
    const ValueKind ka = valueKind(a);
    const ValueKind kb = valueKind(b);
    if (m_e4xOperators && (ka == ValueKind::Object || kb == ValueKind::Object)) {
        Atom result = falseAtom;
        if (m_e4xOperators->equals(this, a, b, result))
            return result;
    }
    if (ka == kb) {
        switch (ka) {
        case ValueKind::Undefined:
        case ValueKind::Null:
            return trueAtom;
        case ValueKind::Boolean:
            return booleanAtom(a == b);
        case ValueKind::Number:
            return booleanAtom(atomNumber(a) == atomNumber(b));
        case ValueKind::String:
            return booleanAtom(stringOf(a)->equals(stringOf(b)));
        case ValueKind::Namespace:
            // Namespaces are equal when their URIs are.
            return booleanAtom(namespaceURI(a)->equals(namespaceURI(b)));
        case ValueKind::Object:
            return booleanAtom(a == b);
        }
    }
    const auto nullish = [](ValueKind k) { return k == ValueKind::Undefined || k == ValueKind::Null; };
    if (nullish(ka) || nullish(kb))
        return booleanAtom(nullish(ka) && nullish(kb));
    // A Boolean meets anything else as the number it stands for.
    if (ka == ValueKind::Boolean)
        return equals(a == trueAtom ? makeIntAtom(1) : zeroIntAtom, b);
    if (kb == ValueKind::Boolean)
        return equals(a, b == trueAtom ? makeIntAtom(1) : zeroIntAtom);
    if (ka == ValueKind::Number && kb == ValueKind::String)
        return booleanAtom(atomNumber(a) == stringToNumber(stringOf(b)));
    if (ka == ValueKind::String && kb == ValueKind::Number)
        return booleanAtom(stringToNumber(stringOf(a)) == atomNumber(b));
    // An object or a Namespace meets a primitive as its primitive value; two different
    // objects, or an object and a Namespace, are not equal.
    const auto compound = [](ValueKind k) { return k == ValueKind::Object || k == ValueKind::Namespace; };
    if (compound(ka) && compound(kb))
        return falseAtom;
    if (compound(ka))
        return equals(toPrimitive(a), b);
    return equals(a, toPrimitive(b));
}

Atom AvmCore::strictEquals(Atom a, Atom b)
{
    const ValueKind ka = valueKind(a);
    if (ka != valueKind(b))
        return falseAtom;
    switch (ka) {
    case ValueKind::Undefined:
    case ValueKind::Null:
        return trueAtom;
    case ValueKind::Number:
        // By value: an int atom and a double of the same value are the same number, and
        // NaN is not even itself.
        return booleanAtom(atomNumber(a) == atomNumber(b));
    case ValueKind::String:
        return booleanAtom(stringOf(a)->equals(stringOf(b)));
    case ValueKind::Boolean:
    case ValueKind::Namespace:
    case ValueKind::Object:
        return booleanAtom(a == b);
    }
    TARMO_FATAL("a value of no kind");
}

Atom AvmCore::compare(Atom x, Atom y)
{
    if (isInteger(x) && isInteger(y))
        return booleanAtom(atomGetInt(x) < atomGetInt(y));
    const Atom px = toPrimitive(x);
    const Atom py = toPrimitive(y);
    if (isString(px) && isString(py))
        return booleanAtom(stringOf(px)->compare(*stringOf(py)) > 0);
    const double nx = toNumber(px);
    const double ny = toNumber(py);
    if (std::isnan(nx) || std::isnan(ny))
        return undefinedAtom;
    return booleanAtom(nx < ny);
}

// --- Types ---

bool AvmCore::istype(Atom atom, Traits* type)
{
    if (!type)
        return true;
    const ValueKind kind = valueKind(atom);
    if (kind == ValueKind::Undefined || kind == ValueKind::Null)
        return false;
    switch (type->builtinType()) {
    case BuiltinType::Object:
        return true;
    case BuiltinType::Number:
        return kind == ValueKind::Number;
    case BuiltinType::Int: {
        if (isInteger(atom))
            return true;
        if (!isDouble(atom))
            return false;
        const double d = atomGetDouble(atom);
        return isIntegral(d) && d >= -2147483648.0 && d <= 2147483647.0;
    }
    case BuiltinType::Uint: {
        if (isInteger(atom))
            return atomGetInt(atom) >= 0;
        if (!isDouble(atom))
            return false;
        const double d = atomGetDouble(atom);
        return isIntegral(d) && d >= 0 && d <= 4294967295.0;
    }
    case BuiltinType::String:
        return kind == ValueKind::String;
    case BuiltinType::Boolean:
        return kind == ValueKind::Boolean;
    case BuiltinType::Namespace:
        return kind == ValueKind::Namespace;
    default:
        break;
    }
    return kind == ValueKind::Object && hasSupertype(objectOf(atom)->traits(), type);
}

Atom AvmCore::astype(Atom atom, Traits* type)
{
    return istype(atom, type) ? atom : nullObjectAtom;
}

String* AvmCore::typeOf(Atom atom)
{
    const char* name = "object";
    switch (valueKind(atom)) {
    case ValueKind::Undefined:
        return m_constants.undefined;
    case ValueKind::Boolean:
        name = "boolean";
        break;
    case ValueKind::Number:
        name = "number";
        break;
    case ValueKind::String:
        name = "string";
        break;
    case ValueKind::Object: {
        const Traits* traits = objectOf(atom)->traits();
        if (derivesFromBuiltin(traits, BuiltinType::XML) || derivesFromBuiltin(traits, BuiltinType::XMLList))
            name = "xml";
        else if (derivesFromBuiltin(traits, BuiltinType::Function))
            name = "function";
        break;
    }
    case ValueKind::Null:
    case ValueKind::Namespace:
        break;
    }
    return internConstantString(name);
}

// --- Printable values ---

String* AvmCore::atomToDebugString(Atom atom)
{
    switch (valueKind(atom)) {
    case ValueKind::String: {
        // Quoted, so that "" and "null" stay apart from the empty and null values.
        String* quote = oneCharString(u'"');
        return concatStrings(concatStrings(quote, stringOf(atom)), quote);
    }
    case ValueKind::Object: {
        // The type and the address tell two objects of one type apart.
        const ScriptObject* object = objectOf(atom);
        StringBuffer text;
        text.writeString(traitsToErrorString(object->traits()));
        text.writeChar(U'@');
        text.writeHexAddress(reinterpret_cast<uintptr_t>(object));
        return newStringUTF8(text.c_str(), int32_t(text.length()));
    }
    default:
        return atomToString(atom);
    }
}

String* AvmCore::traitsToErrorString(const Traits* traits)
{
    if (!traits)
        return m_constants.asterisk;
    StringBuffer text;
    if (traits->kind() == TraitsKind::Class) {
        // A class side is named after its class, the instance side.
        text.writeCString("class ");
        if (traits->itraits())
            traits = traits->itraits();
    }
    // As a type's name is shown: the URI of a public namespace before it
    // ("flash.display::Sprite"), other namespaces left out.
    Multiname::formatQualified(text, traits->ns(), traits->name(), true);
    return newStringUTF8(text.c_str(), int32_t(text.length()));
}

String* AvmCore::multinameToErrorString(const Multiname* name)
{
    StringBuffer text;
    name->format(text);
    return newStringUTF8(text.c_str(), int32_t(text.length()));
}

String* AvmCore::methodToErrorString(MethodInfo* method)
{
    StringBuffer text;
    const MethodEnvQueries* queries = methodEnvQueries();
    if (!queries)
        TARMO_FATAL("a method's name is printed in a core that has no MethodEnvQueries installed");
    queries->formatMethodName(method, text.stream());
    return newStringUTF8(text.c_str(), int32_t(text.length()));
}

// --- E4X text ---

bool AvmCore::isXMLName(Atom atom)
{
    if (isNullOrUndefined(atom))
        return false;
    const String* s = atomToString(atom);
    return s->text().visit([](auto units) { return ovrik::isXMLName(units); });
}

String* AvmCore::escapeElementValue(String* text, bool trim)
{
    std::string out;
    text->text().visit([&](auto units) { ovrik::escapeElementValue(units, trim, out); });
    return newStringUTF8(out.data(), int32_t(out.size()));
}

String* AvmCore::escapeAttributeValue(Atom value)
{
    std::string out;
    atomToString(value)->text().visit([&](auto units) { ovrik::escapeAttributeValue(units, out); });
    return newStringUTF8(out.data(), int32_t(out.size()));
}

} // namespace ovrik
