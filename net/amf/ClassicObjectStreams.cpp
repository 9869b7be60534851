#include "net/amf/ClassicObjectStreams.h"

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

namespace marker {
constexpr uint8_t kNumber = 0;
constexpr uint8_t kBoolean = 1;
constexpr uint8_t kString = 2;
constexpr uint8_t kObject = 3;
constexpr uint8_t kNull = 5;
constexpr uint8_t kUndefined = 6;
constexpr uint8_t kReference = 7;
constexpr uint8_t kEcmaArray = 8;
constexpr uint8_t kStrictArray = 10;
constexpr uint8_t kDate = 11;
constexpr uint8_t kLongString = 12;
constexpr uint8_t kNamespace = 13;
constexpr uint8_t kXmlDocument = 15;
constexpr uint8_t kTypedObject = 16;
} // namespace marker

constexpr uint32_t kMaxShortLength = 0xFFFF;
// The Date field of the zone offset in minutes, positive west of universal time.
constexpr int32_t kZoneOffsetField = 16;
constexpr uint8_t kObjectEndBytes[] = {0, 0, ClassicObjectInput::kObjectEnd};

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
        writeByte(marker::kUndefined);
        return;
    case kBooleanType:
        writeByte(marker::kBoolean);
        writeBoolean(value == trueAtom);
        return;
    case kIntptrType:
    case kDoubleType:
        writeByte(marker::kNumber);
        writeDouble(atomNumber(value));
        return;
    case kStringType: {
        if (isNull(value)) {
            writeByte(marker::kNull);
            return;
        }
        const Utf8StringHolder utf8(atomPtr<String>(value));
        const uint32_t length = uint32_t(utf8.length());
        if (length <= kMaxShortLength) {
            writeByte(marker::kString);
            writeShort(int32_t(length));
        } else {
            writeByte(marker::kLongString);
            writeUnsignedInt(length);
        }
        write(utf8.c_str(), length);
        return;
    }
    case kNamespaceType:
        // A Namespace is no script object: it has a marker without a value.
        writeByte(isNull(value) ? marker::kNull : marker::kNamespace);
        return;
    default:
        break;
    }
    if (isNull(value)) {
        writeByte(marker::kNull);
        return;
    }
    if (amf::isFunction(toplevel, value) || toplevel->isInstanceOfPlayerClass(value, playerglobal::cid::MovieClip)) {
        writeByte(marker::kUndefined);
        return;
    }
    writeObject(atomPtr<ScriptObject>(value), value);
}

void ClassicObjectOutput::writeObject(ScriptObject* object, Atom value)
{
    const int32_t index = findObject(value);
    if (index >= 0 && uint32_t(index) <= kMaxReference) {
        writeByte(marker::kReference);
        writeShort(index);
        return;
    }
    // Past the reach of a reference the object goes in full once more, entered again
    // with the index the reader gives it.
    addObject(value);
    PlayerToplevel* toplevel = playerToplevel();
    if (DateObject* date = DateObject::as(value)) {
        writeByte(marker::kDate);
        const Date& time = date->date();
        writeDouble(time.getTime());
        // Minutes west of universal time; a zone east of it (and an invalid date) is 0.
        const double offset = time.getTimeField(kZoneOffsetField);
        writeShort(std::isfinite(offset) && offset > 0 ? int32_t(uint32_t(offset)) : 0);
        return;
    }
    if (amf::isXmlDocument(toplevel, value)) {
        writeByte(marker::kXmlDocument);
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
        writeByte(marker::kObject);
        writeBody(object, false);
        return;
    }
    String* alias = toplevel->aliasOfTraits(object->traits());
    if (alias->isEmpty()) {
        writeByte(marker::kObject);
    } else {
        const Utf8StringHolder utf8(alias);
        if (uint32_t(utf8.length()) > kMaxShortLength)
            throwRangeError();
        writeByte(marker::kTypedObject);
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
        writeByte(marker::kEcmaArray);
        writeUnsignedInt(length);
        writeBody(array, true);
        return;
    }
    writeByte(marker::kStrictArray);
    writeUnsignedInt(length);
    PlayerToplevel* toplevel = playerToplevel();
    for (uint32_t i = 0; i < length; ++i) {
        const Atom element = array->hasUintProperty(i) ? array->getUintProperty(i) : undefinedAtom;
        if (amf::isFunction(toplevel, element))
            writeByte(marker::kUndefined);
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
    write(kObjectEndBytes, sizeof kObjectEndBytes);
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
    case marker::kNumber:
        return core->doubleToAtom(readDouble());
    case marker::kBoolean:
        return booleanAtom(readBoolean());
    case marker::kString:
        return stringAtom(readUTF());
    case marker::kLongString:
        return stringAtom(readUTFBytes(readUnsignedInt()));
    case marker::kNull:
        return nullObjectAtom;
    case marker::kReference:
        return objectAt(readUnsignedShort());
    case marker::kObject:
    case marker::kEcmaArray:
    case marker::kTypedObject:
        return readObject(kind);
    case marker::kStrictArray:
        return readStrictArray();
    case marker::kDate:
        return readDate();
    case marker::kXmlDocument: {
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
    if (kind == marker::kEcmaArray) {
        // The count only sets the length: the properties that follow are what there is.
        const uint32_t length = readUnsignedInt();
        ArrayObject* array = ArrayClass::of(toplevel)->newArray();
        array->setLength(length);
        object = array;
    } else if (kind == marker::kTypedObject) {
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
