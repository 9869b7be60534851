#include "net/amf/ScriptVariableParser.h"

#include "avm1/builtins/XMLNatives.h"
#include "avm1/builtins/XMLText.h"
#include "avm1/builtins/XMLTree.h"

#include "net/amf/Amf0Markers.h"

#include "platform/Clock.h"
#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/core/UtfConverters.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/Script2Host.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

namespace vello {

namespace amf0 = ovrik::amf0;

namespace {

// The attribute bit of a hidden member.
constexpr uint16_t kHidden = 1;
// The attributes a typed object's class members get: hidden and not deletable.
constexpr uint16_t kClassMemberAttributes = 3;
// Synchronisation states: changed and not sent, sent and not acknowledged.
constexpr uint8_t kStateChanged = 1;
constexpr uint8_t kStateSent = 2;

// The UTF-8 form of a text, made anew: the text's own cached form would stay with texts
// that live on (names), held where the leak checker does not look.
OwnedCString utf8Of(StringRep16* text)
{
    return OwnedCString(text ? utf16ToUTF8(text->buffer(), false) : duplicateCString(""));
}

bool isHidden(const ScriptProperty& record)
{
    return (record.getFlags() & kHidden) != 0;
}

bool isFunctionValue(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kObject && plain.object() && plain.object()->isFunction();
}

// A member of a shared object's data that its bodies and events carry: named, no
// function, and not hidden unless undefined (which stands for a deletion not yet
// confirmed).
bool isSharedMember(const ScriptProperty& record)
{
    return record.name() && !(isHidden(record) && !record.m_value.unboxed().isUndefined())
        && !isFunctionValue(record.m_value);
}

// The object a value holds, or null.
ScriptObject* objectIn(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kObject ? plain.object() : nullptr;
}

int32_t amfIndexOf(const ScriptObject* object)
{
    const ScriptObjectNativeRecord* const native = object->nativeRecord();
    return native ? native->m_serializationIndex : -1;
}

bool isDecimal(const StringRep16* name)
{
    const char16_t* const units = const_cast<StringRep16*>(name)->buffer();
    for (int32_t i = 0; i < name->length(); ++i) {
        if (units[i] < u'0' || units[i] > u'9')
            return false;
    }
    return true;
}

// A name as the written-names table keys it: under the case rule of the movie.
std::u16string nameKey(StringRep16* name, bool caseSensitive)
{
    std::u16string key(name->buffer(), size_t(name->length()));
    if (!caseSensitive) {
        for (char16_t& unit : key) {
            if (unit >= u'A' && unit <= u'Z')
                unit = char16_t(unit - u'A' + u'a');
        }
    }
    return key;
}

bool nameFits(StringRep16* name)
{
    return std::strlen(utf8Of(name).get()) <= QKScriptVariableParser::kMaxShort;
}

} // namespace

QKScriptVariableParser::QKScriptVariableParser(Script2Host& player, bool strictArrays)
    : m_player(player)
    , m_strictArrays(strictArrays)
{
}

QKScriptVariableParser::QKScriptVariableParser(const uint8_t* data, int32_t length, Script2Host& player,
                                               bool strictArrays)
    : QKDataParser(data, length)
    , m_player(player)
    , m_strictArrays(strictArrays)
{
}

QKScriptVariableParser::~QKScriptVariableParser()
{
    releaseReferences();
}

void QKScriptVariableParser::releaseReferences()
{
    if (ownsBuffer()) {
        for (const Gelmo::RCPtr<ScriptObject>& entry : m_table) {
            entry.value()->setSerializationIndex(-1);
        }
    }
    m_table.clear();
    m_table.shrink_to_fit();
    m_capacity = 0;
}

void QKScriptVariableParser::enter(ScriptObject* object)
{
    if (m_table.size() == m_capacity) {
        m_capacity += kTableStep;
        m_table.reserve(m_capacity);
    }
    if (ownsBuffer())
        object->setSerializationIndex(int32_t(m_table.size()));
    m_table.emplace_back(object);
}

void QKScriptVariableParser::store(ScriptVariable& property, const ScriptAtom& value)
{
    property.m_value.release();
    property.m_value = value;
}

void QKScriptVariableParser::failRead()
{
    setPosition(size());
    getByte();
}

void QKScriptVariableParser::readValue(ScriptVariable& property, bool release)
{
    serializeAtom(property, false);
    if (release)
        releaseReferences();
}

void QKScriptVariableParser::writeValue(ScriptVariable& property, bool release)
{
    readValue(property, release);
}

void QKScriptVariableParser::serializeNamedValue(ScriptVariable& property, bool release)
{
    serializeAtom(property, true);
    if (release)
        releaseReferences();
}

// --- The marker of a value ---

const char* QKScriptVariableParser::registeredNameOf(ScriptObject* classObject)
{
    const char* const name = classObject->registeredName();
    if (!name || std::strlen(name) > kMaxShort || !m_player.scriptGlobals().registeredClass(name))
        return nullptr;
    return name;
}

uint8_t QKScriptVariableParser::classify(const ScriptAtom& value, ScriptObject*& registeredClass)
{
    const ScriptAtom plain = value.unboxed();
    switch (plain.tag()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
        return amf0::kNumber;
    case ScriptAtom::kString:
    case ScriptAtom::kName:
        return amf0::kString;
    case ScriptAtom::kMovieClip:
        return amf0::kUndefined;
    case ScriptAtom::kSpecial:
        if (plain.isNull())
            return amf0::kNull;
        if (plain.isUndefined())
            return amf0::kUndefined;
        return amf0::kBoolean;
    case ScriptAtom::kObject:
        break;
    default:
        return amf0::kUnsupported;
    }
    ScriptObject* const object = plain.object();
    if (!object)
        return amf0::kNull;
    const int32_t index = amfIndexOf(object);
    // Past the reach of a reference the object goes in full again, entered anew as the
    // reader enters it.
    if (index >= 0 && size_t(index) <= kMaxShort)
        return amf0::kReference;
    if (m_depth >= kMaxDepth)
        return amf0::kUndefined;
    const ScriptNameConstants& names = m_player.scriptNames().names();
    switch (object->type()) {
    case kTypePlain: {
        ScriptProperty* found = object->findMember(names.m_nameConstructor);
        if (!found)
            found = object->findMember(names.m_nameConstructorSlot);
        ScriptObject* const constructor = found ? objectIn(found->m_value) : nullptr;
        if (constructor && registeredNameOf(constructor)) {
            registeredClass = constructor;
            return amf0::kTypedObject;
        }
        return amf0::kObject;
    }
    case ScriptObject::kTypeArray:
        if (!m_strictArrays)
            return amf0::kEcmaArray;
        for (int32_t i = 0; i < object->recordCount(); ++i) {
            const ScriptProperty& record = object->records()[i];
            StringRep16* const name = record.name();
            if (!name || isHidden(record) || isFunctionValue(record.m_value) || name == names.m_nameLength.stringRep())
                continue;
            if (!isDecimal(name))
                return amf0::kEcmaArray;
        }
        return amf0::kStrictArray;
    case kTypeDate:
        return amf0::kDate;
    case kTypeXml:
        return amf0::kXmlDocument;
    case kTypeAs3Value:
        return amf0::kAvmPlusSwitch;
    default:
        return amf0::kUnsupported;
    }
}

// --- One value ---

uint8_t QKScriptVariableParser::serializeAtom(ScriptVariable& property, bool withName)
{
    if (!ownsBuffer()) {
        if (withName && !readName(property))
            return 0;
        const uint8_t marker = getByte();
        if (!error())
            transferPayload(property, marker, nullptr);
        return marker;
    }
    ScriptObject* registeredClass = nullptr;
    uint8_t marker = classify(property.m_value, registeredClass);
    if (marker == amf0::kAvmPlusSwitch) {
        // The hook writes the whole value; when it writes nothing (a plain parser) the
        // name goes too, so that no name without a value misframes what follows.
        const int32_t start = position();
        if (withName)
            writeName(property.m_name.stringRep());
        const int32_t afterName = position();
        serializeAs3Value(property);
        if (position() == afterName)
            setPosition(start);
        return marker;
    }
    OwnedCString text;
    if (marker == amf0::kString) {
        text.reset(m_player.scriptConversions().toString(property.m_value));
        if (std::strlen(text.get()) > kMaxShort)
            marker = amf0::kLongString;
    }
    if (withName)
        writeName(property.m_name.stringRep());
    putByte(marker);
    if (text)
        putString(text.get(), marker);
    else
        transferPayload(property, marker, registeredClass);
    return marker;
}

void QKScriptVariableParser::writeName(StringRep16* name)
{
    const OwnedCString text = utf8Of(name);
    putString(text.get(), kShortString);
}

bool QKScriptVariableParser::readName(ScriptVariable& property)
{
    const OwnedCString text(getString(kShortString));
    if (error())
        return false;
    property.m_name.setUndefined();
    if (*text)
        m_player.scriptNames().makeName(property.m_name, text.get());
    return true;
}

void QKScriptVariableParser::transferPayload(ScriptVariable& property, uint8_t marker, ScriptObject* registeredClass)
{
    const bool writing = ownsBuffer();
    switch (marker) {
    case amf0::kNumber:
        if (writing) {
            const ScriptAtom plain = property.m_value.unboxed();
            const double number = plain.tag() == ScriptAtom::kInteger ? double(plain.intValue()) : plain.numberValue();
            putQWord(std::bit_cast<uint64_t>(number));
        } else {
            const double number = std::bit_cast<double>(getQWord());
            ScriptAtom value;
            value.setNumber(m_player, number);
            store(property, value);
        }
        return;
    case amf0::kBoolean:
        if (writing) {
            putByte(property.m_value.unboxed().word() == ScriptAtom::kTrue ? 1 : 0);
        } else {
            ScriptAtom value;
            value.setBoolean(getByte() != 0);
            store(property, value);
        }
        return;
    case amf0::kString:
    case amf0::kMovieClip:
    case amf0::kLongString:
        transferString(property, marker);
        return;
    case amf0::kNull:
        if (!writing) {
            ScriptAtom value;
            value.setNull();
            store(property, value);
        }
        return;
    case amf0::kUndefined:
    case amf0::kUnsupported:
        if (!writing)
            store(property, ScriptAtom());
        return;
    case amf0::kReference:
        transferReference(property);
        return;
    case amf0::kDate:
        transferDate(property);
        return;
    case amf0::kObject:
    case amf0::kEcmaArray:
    case amf0::kStrictArray:
        transferObject(property, marker, nullptr);
        return;
    case amf0::kTypedObject:
        m_typedClass = registeredClass;
        serializeTypedObject(property);
        return;
    case amf0::kXmlDocument:
        serializeXML(property);
        return;
    case amf0::kAvmPlusSwitch:
        serializeAs3Value(property);
        return;
    default:
        // The end of an object, 14 and the unknown markers carry nothing: the value stays.
        return;
    }
}

void QKScriptVariableParser::transferString(ScriptVariable& property, uint8_t marker)
{
    const int kind = marker == amf0::kLongString ? kLongString : kShortString;
    if (ownsBuffer()) {
        const OwnedCString text(m_player.scriptConversions().toString(property.m_value));
        putString(text.get(), kind);
        return;
    }
    const OwnedCString text(getString(kind));
    if (error())
        return;
    ScriptAtom value;
    value.setCString(m_player, text.get(), m_player.version().currentSwfVersion());
    store(property, value);
}

void QKScriptVariableParser::transferReference(ScriptVariable& property)
{
    if (ownsBuffer()) {
        putWord(uint16_t(amfIndexOf(property.m_value.unboxed().object())));
        return;
    }
    const uint16_t index = getWord();
    if (error() || index >= m_capacity)
        return;
    ScriptAtom value;
    if (index < m_table.size())
        value.setObject(m_table[index].value());
    store(property, value);
}

void QKScriptVariableParser::transferDate(ScriptVariable& property)
{
    if (ownsBuffer()) {
        // No date record is kept yet: the time value is 0.
        const double time = 0;
        const platform::LocalTimeInfo local = platform::localTimeAt(int64_t(std::floor(time / 1000)));
        const double minutesWest = -double(local.utcOffsetSeconds) / 60;
        const uint32_t field = minutesWest > 0 ? uint32_t(minutesWest) : 0;
        putQWord(std::bit_cast<uint64_t>(time));
        putWord(uint16_t(field));
        return;
    }
    getQWord();
    getWord();
    // Dates are made by the engine's Date class, which is not built yet: the value is
    // undefined, as when the constructor leaves nothing on the stack.
    if (!error())
        store(property, ScriptAtom());
}

// --- Objects ---

void QKScriptVariableParser::transferObject(ScriptVariable& property, uint8_t marker, ScriptObject* registeredClass)
{
    ++m_depth;
    if (ownsBuffer()) {
        ScriptObject* const object = property.m_value.unboxed().object();
        enter(object);
        writeObjectBody(object, marker, registeredClass);
    } else if (m_depth > kMaxDepth) {
        failRead();
    } else {
        ScriptObject* object = nullptr;
        if (marker == amf0::kEcmaArray || marker == amf0::kStrictArray) {
            const uint32_t count = getDWord();
            // Every element of a strict array takes a byte at least.
            if (error() || (marker == amf0::kStrictArray && count > uint32_t(size() - position()))) {
                failRead();
                --m_depth;
                return;
            }
            object = m_player.newArray(0);
            ScriptAtom length;
            length.setNumber(m_player, double(count));
            object->setMember(m_player.scriptNames().names().m_nameLength, length);
        } else {
            object = m_player.newScriptObject();
        }
        ScriptAtom value;
        value.setObject(object);
        store(property, value);
        readObjectBody(object, marker, registeredClass);
    }
    --m_depth;
}

void QKScriptVariableParser::writeObjectBody(ScriptObject* object, uint8_t marker, ScriptObject* registeredClass)
{
    if (object->type() == ScriptObject::kTypeArray)
        putDWord(object->getLength());
    else if (marker == amf0::kTypedObject)
        putString(registeredNameOf(registeredClass), kShortString);
    if (marker == amf0::kStrictArray) {
        writeStrictElements(object);
        return;
    }
    writeProperties(object);
    putBytes(amf0::kObjectEndBytes, sizeof amf0::kObjectEndBytes);
}

void QKScriptVariableParser::writeStrictElements(ScriptObject* object)
{
    const uint32_t length = object->getLength();
    for (uint32_t i = 0; i < length; ++i) {
        ScriptProperty* const record = object->findMemberByName(std::to_string(i).c_str());
        if (!record || isHidden(*record) || isFunctionValue(record->m_value)) {
            putByte(amf0::kUndefined);
            continue;
        }
        ScriptVariable element(record->m_value);
        serializeAtom(element, false);
    }
}

void QKScriptVariableParser::writeProperties(ScriptObject* object)
{
    const ScriptNameConstants& names = m_player.scriptNames().names();
    const bool caseSensitive = m_player.version().caseSensitive();
    const StringRep16* const lengthName = names.m_nameLength.stringRep();
    // Names written for this value: a member of a prototype goes only when no nearer
    // object had one of its name. Only kept once a prototype is met.
    std::unordered_set<std::u16string> written;
    int level = 0;
    for (ScriptObject* current = object; current && level < ScriptObject::kMaxPrototypeWalk; ++level) {
        ScriptProperty* const proto = current->findMember(names.m_nameProto);
        ScriptObject* const next = proto ? objectIn(proto->m_value) : nullptr;
        const bool keepNames = next || level > 0;
        const bool isArray = current->type() == ScriptObject::kTypeArray;
        for (int32_t i = 0; i < current->recordCount(); ++i) {
            const ScriptProperty& record = current->records()[i];
            StringRep16* const name = record.name();
            if (!name || isHidden(record) || isFunctionValue(record.m_value))
                continue;
            // An array's length travels as its count.
            if (isArray && name == lengthName)
                continue;
            if (keepNames && !written.insert(nameKey(name, caseSensitive)).second)
                continue;
            if (!nameFits(name))
                continue;
            ScriptVariable member(record.m_value);
            member.m_name.setName(name);
            serializeAtom(member, true);
        }
        current = next;
    }
}

void QKScriptVariableParser::readObjectBody(ScriptObject* object, uint8_t marker, ScriptObject* registeredClass)
{
    ScriptGlobals& globals = m_player.scriptGlobals();
    const ScriptNameConstants& names = m_player.scriptNames().names();
    if (marker == amf0::kObject) {
        globals.setObjectClassByName(object, "Object", true);
    } else if (marker == amf0::kTypedObject) {
        if (registeredClass) {
            ScriptAtom constructor;
            constructor.setObject(registeredClass);
            object->setMember(names.m_nameConstructor, constructor, kClassMemberAttributes);
            if (ScriptProperty* const prototype = registeredClass->findMember(names.m_namePrototype))
                object->setMember(names.m_nameProto, prototype->m_value, kClassMemberAttributes);
        } else if (m_player.version().currentSwfVersion() > 7) {
            globals.setObjectClassByName(object, "Object", true);
        }
    }
    enter(object);
    if (marker == amf0::kStrictArray) {
        const uint32_t count = object->getLength();
        for (uint32_t i = 0; i < count && !error(); ++i) {
            ScriptVariable element;
            serializeAtom(element, false);
            if (error())
                break;
            ScriptAtom name;
            m_player.scriptNames().makeName(name, std::to_string(i).c_str());
            object->setMember(name, element.m_value, element.m_flags);
        }
        return;
    }
    while (!error()) {
        ScriptVariable member;
        const uint8_t read = serializeAtom(member, true);
        if (error() || read == amf0::kObjectEnd)
            break;
        if (member.m_name.isNonEmptyName())
            object->setMember(member.m_name, member.m_value, member.m_flags);
    }
    if (marker == amf0::kTypedObject && registeredClass && !error()) {
        if (m_player.scriptCalls().callMethod(object, nullptr, names.m_emptyStringAtom, 0, true, registeredClass, 0,
                                              false))
            m_player.abortPendingActions(1);
        // The stack holds no reference: the result is dropped with its entry.
        if (m_player.stack().count())
            m_player.stack().pop();
    }
}

// --- The base hooks ---

void QKScriptVariableParser::serializeAs3Value(ScriptVariable&)
{
}

void QKScriptVariableParser::serializeTypedObject(ScriptVariable& property)
{
    ScriptObject* registeredClass = m_typedClass;
    m_typedClass = nullptr;
    if (!ownsBuffer()) {
        const OwnedCString className(getString(kShortString));
        if (error())
            return;
        registeredClass = m_player.scriptGlobals().registeredClass(className.get());
    }
    transferObject(property, amf0::kTypedObject, registeredClass);
}

void QKScriptVariableParser::serializeXML(ScriptVariable& property)
{
    if (ownsBuffer()) {
        enter(property.m_value.unboxed().object());
        // A document is written as its serialisation; any other object of the XML type
        // as its text.
        if (XMLDoc* const document = documentOfValue(property.m_value)) {
            const OwnedCString text(vello::serializeXML(*document)->toCString());
            putString(text ? text.get() : "", kLongString);
            return;
        }
        const OwnedCString text(m_player.scriptConversions().toString(property.m_value));
        putString(text.get(), kLongString);
        return;
    }
    ScriptObject* const object = m_player.newScriptObject();
    ScriptAtom value;
    value.setObject(object);
    store(property, value);
    m_player.scriptGlobals().setObjectClassByName(object, "XML", true);
    enter(object);
    const OwnedCString text(getString(kLongString));
    if (error())
        return;
    StringRep16* const source = StringRep16::fromCString(m_player, text.get() ? text.get() : "",
                                                         m_player.version().currentSwfVersion());
    XMLDoc::create(m_player, source, object);
}

// --- Shared objects ---

bool QKScriptVariableParser::writeChangedSlots(SharedObjectBody& object, bool releaseEach)
{
    ScriptObject* const data = object.dataObject();
    if (!data)
        return false;
    bool wrote = false;
    for (int32_t i = 0; i < data->recordCount(); ++i) {
        ScriptProperty& record = data->records()[i];
        StringRep16* const name = record.name();
        if (!isSharedMember(record) || (record.extraByte() & (kStateChanged | kStateSent)) != kStateChanged
            || !nameFits(name))
            continue;
        record.setExtraByte(kStateSent);
        const ScriptAtom plain = record.m_value.unboxed();
        const bool remove = plain.isUndefined() || plain.isNull();
        putByte(remove ? kRequestRemove : kRequestChange);
        const int32_t lengthAt = position();
        putDWord(0);
        ScriptVariable member(record.m_value);
        member.m_name.setName(name);
        if (remove)
            writeName(name);
        else
            serializeAtom(member, true);
        if (releaseEach)
            releaseReferences();
        const int32_t end = position();
        setPosition(lengthAt);
        putDWord(uint32_t(end - lengthAt - 4));
        setPosition(end);
        wrote = true;
    }
    return wrote;
}

bool QKScriptVariableParser::writeSharedObjectData(SharedObjectBody& object, bool release)
{
    ScriptObject* const data = object.dataObject();
    if (!data)
        return false;
    putDWord(object.objectEncodingField());
    enter(data);
    bool wrote = false;
    for (int32_t i = 0; i < data->recordCount(); ++i) {
        const ScriptProperty& record = data->records()[i];
        StringRep16* const name = record.name();
        if (!isSharedMember(record) || !nameFits(name))
            continue;
        ScriptVariable member(record.m_value);
        member.m_name.setName(name);
        serializeAtom(member, true);
        putByte(object.isLocal() ? 0 : record.extraByte());
        wrote = true;
    }
    if (release)
        releaseReferences();
    return wrote;
}

void QKScriptVariableParser::readSharedObjectData(SharedObjectBody& object, int32_t end, bool release)
{
    ScriptObject* const data = object.dataObject();
    if (!data)
        return;
    object.setObjectEncodingField(getDWord());
    enter(data);
    while (!error() && position() < end) {
        ScriptVariable member;
        const uint8_t marker = serializeAtom(member, true);
        if (error() || marker == amf0::kObjectEnd)
            break;
        const uint8_t state = getByte();
        if (error())
            break;
        member.m_state = state;
        if (!object.isLocal() && (state & kStateChanged))
            object.markUnsentChanges();
        if (!member.m_name.isNonEmptyName())
            continue;
        if (ScriptProperty* const record = data->setMember(member.m_name, member.m_value, member.m_flags))
            record->setExtraByte((state & (kStateChanged | kStateSent)) ? kStateChanged : 0);
    }
    if (release)
        releaseReferences();
}

} // namespace vello
