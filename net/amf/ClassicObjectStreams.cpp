#include "net/amf/ClassicObjectStreams.h"

#include "net/amf/Amf0Markers.h"
#include "net/amf/AmfValues_p.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include <cmath>

namespace ovrik {

namespace {

constexpr uint32_t kMaxShortLength = 0xFFFF;
// The Date field of the zone offset in minutes, positive west of universal time.
constexpr int32_t kZoneOffsetField = 16;

bool isDigits(String* name)
{
    for (int32_t i = 0; i < name->length(); ++i) {
        const char16_t unit = name->charCodeAt(i);
        if (unit < u'0' || unit > u'9')
            return false;
    }
    return true;
}

} // namespace

// --- Writing ---

void ClassicObjectOutput::writeName(String* name)
{
    // The stream's own UTF write: a 16-bit length, and RangeError 2006 for a text that
    // does not fit it, before a byte is written.
    writeUTF(name);
}

void ClassicObjectOutput::writeAtom(Atom value)
{
    PlayerToplevel* toplevel = playerToplevel();
    toplevel->core()->stackCheck(toplevel);
    switch (atomKind(value)) {
    case kSpecialType:
        writeByte(amf0::kUndefined);
        return;
    case kBooleanType:
        writeByte(amf0::kBoolean);
        writeBoolean(value == trueAtom);
        return;
    case kIntptrType:
    case kDoubleType:
        writeByte(amf0::kNumber);
        writeDouble(atomNumber(value));
        return;
    case kStringType: {
        if (isNull(value)) {
            writeByte(amf0::kNull);
            return;
        }
        const Utf8StringHolder utf8(atomPtr<String>(value));
        const uint32_t length = uint32_t(utf8.length());
        if (length <= kMaxShortLength) {
            writeByte(amf0::kString);
            writeShort(int32_t(length));
        } else {
            writeByte(amf0::kLongString);
            writeUnsignedInt(length);
        }
        write(utf8.c_str(), length);
        return;
    }
    case kNamespaceType:
        // A Namespace is no script object: it has a marker without a value.
        writeByte(isNull(value) ? amf0::kNull : amf0::kUnsupported);
        return;
    default:
        break;
    }
    if (isNull(value)) {
        writeByte(amf0::kNull);
        return;
    }
    if (amf::isFunction(toplevel, value) || toplevel->isInstanceOfPlayerClass(value, playerglobal::cid::MovieClip)) {
        writeByte(amf0::kUndefined);
        return;
    }
    writeObject(atomPtr<ScriptObject>(value), value);
}

void ClassicObjectOutput::writeObject(ScriptObject* object, Atom value)
{
    const int32_t index = findObject(value);
    if (index >= 0 && uint32_t(index) <= kMaxReference) {
        writeByte(amf0::kReference);
        writeShort(index);
        return;
    }
    // Past the reach of a reference the object goes in full once more, entered again
    // with the index the reader gives it.
    addObject(value);
    PlayerToplevel* toplevel = playerToplevel();
    if (DateObject* date = DateObject::as(value)) {
        writeByte(amf0::kDate);
        const Date& time = date->date();
        writeDouble(time.getTime());
        // Minutes west of universal time; a zone east of it (and an invalid date) is 0.
        const double offset = time.getTimeField(kZoneOffsetField);
        writeShort(std::isfinite(offset) && offset > 0 ? int32_t(uint32_t(offset)) : 0);
        return;
    }
    if (amf::isXmlDocument(toplevel, value)) {
        writeByte(amf0::kXmlDocument);
        const Utf8StringHolder utf8(amf::xmlDocumentText(toplevel, value));
        writeUnsignedInt(uint32_t(utf8.length()));
        write(utf8.c_str(), uint32_t(utf8.length()));
        return;
    }
    if (ArrayObject* array = toplevel->asArray(value)) {
        writeArray(array);
        return;
    }
    if (object->traits() == toplevel->objectClass()->ivtable()->traits()) {
        writeByte(amf0::kObject);
        writeBody(object, false);
        return;
    }
    String* alias = toplevel->aliasOfTraits(object->traits());
    if (alias->isEmpty()) {
        writeByte(amf0::kObject);
    } else {
        const Utf8StringHolder utf8(alias);
        if (uint32_t(utf8.length()) > kMaxShortLength)
            throwRangeError();
        writeByte(amf0::kTypedObject);
        writeName(alias);
    }
    writeBody(object, false);
}

bool ClassicObjectOutput::isStrictArray(ArrayObject* array)
{
    PlayerToplevel* toplevel = playerToplevel();
    AvmCore* core = toplevel->core();
    for (int32_t index = array->nextNameIndex(0); index != 0; index = array->nextNameIndex(index)) {
        if (amf::isFunction(toplevel, array->nextValue(index)))
            continue;
        const Atom name = array->nextName(index);
        if (!isInteger(name) && !isDigits(core->atomToString(name)))
            return false;
    }
    return true;
}

void ClassicObjectOutput::writeArray(ArrayObject* array)
{
    const uint32_t length = array->getLength();
    if (!useStrictArrays() || !isStrictArray(array)) {
        writeByte(amf0::kEcmaArray);
        writeUnsignedInt(length);
        writeBody(array, true);
        return;
    }
    writeByte(amf0::kStrictArray);
    writeUnsignedInt(length);
    PlayerToplevel* toplevel = playerToplevel();
    for (uint32_t i = 0; i < length; ++i) {
        const Atom element = array->hasUintProperty(i) ? array->getUintProperty(i) : undefinedAtom;
        if (amf::isFunction(toplevel, element))
            writeByte(amf0::kUndefined);
        else
            writeAtom(element);
    }
}

void ClassicObjectOutput::writeBody(ScriptObject* object, bool isArray)
{
    bool dynamic = isArray;
    if (!isArray) {
        uint32_t index = 0;
        bool isNew = false;
        ClassDescription* description = describe(object->traits(), index, isNew);
        for (uint32_t i = 0; i < description->memberCount(); ++i) {
            String* member = description->member(i);
            writeName(member);
            writeAtom(getPublicMember(object, member));
        }
        dynamic = description->isDynamic();
    }
    if (dynamic && !writeThroughDynamicPropertyWriter(object)) {
        PlayerToplevel* toplevel = playerToplevel();
        AvmCore* core = toplevel->core();
        for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index)) {
            const Atom item = object->nextValue(index);
            if (amf::isFunction(toplevel, item))
                continue;
            writeName(core->atomToString(object->nextName(index)));
            writeAtom(item);
        }
    }
    write(amf0::kObjectEndBytes, sizeof amf0::kObjectEndBytes);
}

void ClassicObjectOutput::writeDynamicProperty(String* name, Atom value)
{
    if (!name)
        playerToplevel()->throwNullArgumentError("name");
    writeName(name);
    writeAtom(value);
}

// --- Reading ---

String* ClassicObjectInput::readName()
{
    return amf::readUtf8(*this, readUnsignedShort(), true);
}

Atom ClassicObjectInput::readAtom(uint8_t* markerOut)
{
    PlayerToplevel* toplevel = playerToplevel();
    AvmCore* core = toplevel->core();
    core->stackCheck(toplevel);
    const uint8_t kind = uint8_t(readUnsignedByte());
    if (markerOut)
        *markerOut = kind;
    switch (kind) {
    case amf0::kNumber:
        return core->doubleToAtom(readDouble());
    case amf0::kBoolean:
        return booleanAtom(readBoolean());
    case amf0::kString:
        return stringAtom(readUTF());
    case amf0::kLongString:
        return stringAtom(readUTFBytes(readUnsignedInt()));
    case amf0::kNull:
        return nullObjectAtom;
    case amf0::kReference:
        return objectAt(readUnsignedShort());
    case amf0::kObject:
    case amf0::kEcmaArray:
    case amf0::kTypedObject:
        return readObject(kind);
    case amf0::kStrictArray:
        return readStrictArray();
    case amf0::kDate:
        return readDate();
    case amf0::kXmlDocument: {
        const Atom document = amf::newXmlDocument(playerToplevel(), readUTFBytes(readUnsignedInt()));
        addObject(document);
        return document;
    }
    default:
        return undefinedAtom;
    }
}

Atom ClassicObjectInput::readObject(uint8_t kind)
{
    PlayerToplevel* toplevel = playerToplevel();
    ScriptObject* object;
    if (kind == amf0::kEcmaArray) {
        // The count only sets the length: the properties that follow are what there is.
        const uint32_t length = readUnsignedInt();
        ArrayObject* array = ArrayClass::of(toplevel)->newArray();
        array->setLength(length);
        object = array;
    } else if (kind == amf0::kTypedObject) {
        String* alias = readName();
        object = constructInstance(toplevel->getClassForAlias(alias));
    } else {
        object = constructInstance(toplevel->objectClass());
    }
    addObject(object->atom());
    for (;;) {
        String* name = readName();
        uint8_t valueKind = 0;
        const Atom value = readAtom(&valueKind);
        if (valueKind == kObjectEnd)
            break;
        setPropertyGuarded(object, name, value);
    }
    return object->atom();
}

Atom ClassicObjectInput::readStrictArray()
{
    ArrayObject* array = ArrayClass::of(playerToplevel())->newArray();
    addObject(array->atom());
    const uint32_t count = readUnsignedInt();
    checkAvailable(count);
    array->setLength(count);
    for (uint32_t i = 0; i < count; ++i)
        array->setUintProperty(i, readAtom());
    return array->atom();
}

Atom ClassicObjectInput::readDate()
{
    const double time = readDouble();
    // The zone the writer was in says nothing of the instant.
    readUnsignedShort();
    DateObject* date = static_cast<DateClass*>(playerToplevel()->dateClass())->newDate(time);
    addObject(date->atom());
    return date->atom();
}

} // namespace ovrik
