#include "net/amf/OvrikObjectStreams.h"

#include "net/amf/AmfValues_p.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include <algorithm>

namespace ovrik {

namespace {

namespace marker {
constexpr uint8_t kUndefined = 0;
constexpr uint8_t kNull = 1;
constexpr uint8_t kFalse = 2;
constexpr uint8_t kTrue = 3;
constexpr uint8_t kInteger = 4;
constexpr uint8_t kDouble = 5;
constexpr uint8_t kString = 6;
constexpr uint8_t kXmlDocument = 7;
constexpr uint8_t kDate = 8;
constexpr uint8_t kArray = 9;
constexpr uint8_t kObject = 10;
constexpr uint8_t kXml = 11;
constexpr uint8_t kByteArray = 12;
constexpr uint8_t kVectorInt = 13;
constexpr uint8_t kVectorUint = 14;
constexpr uint8_t kVectorDouble = 15;
constexpr uint8_t kVectorObject = 16;
constexpr uint8_t kDictionary = 17;
} // namespace marker

// The traits header's bits after the inline flag (bit 0).
constexpr uint32_t kInlineTraits = 2;
constexpr uint32_t kExternalizableTraits = 4;
constexpr uint32_t kDynamicTraits = 8;
constexpr uint32_t kMemberCountShift = 4;

DictionaryWeakKeys g_dictionaryWeakKeys = nullptr;

// A U29 header's value, sign-extended from 29 bits.
int32_t signExtend29(uint32_t value)
{
    return int32_t(value << 3) >> 3;
}

} // namespace

void installDictionaryWeakKeys(DictionaryWeakKeys query)
{
    g_dictionaryWeakKeys = query;
}

// --- Writing ---

void OvrikObjectOutput::writeU29(uint32_t value)
{
    if (value > kMaxU29)
        throwRangeError();
    uint8_t bytes[4];
    uint32_t count;
    if (value < 0x80) {
        bytes[0] = uint8_t(value);
        count = 1;
    } else if (value < 0x4000) {
        bytes[0] = uint8_t(value >> 7 | 0x80);
        bytes[1] = uint8_t(value & 0x7F);
        count = 2;
    } else if (value < 0x200000) {
        bytes[0] = uint8_t(value >> 14 | 0x80);
        bytes[1] = uint8_t((value >> 7 & 0x7F) | 0x80);
        bytes[2] = uint8_t(value & 0x7F);
        count = 3;
    } else {
        bytes[0] = uint8_t(value >> 22 | 0x80);
        bytes[1] = uint8_t((value >> 15 & 0x7F) | 0x80);
        bytes[2] = uint8_t((value >> 8 & 0x7F) | 0x80);
        bytes[3] = uint8_t(value);
        count = 4;
    }
    write(bytes, count);
}

void OvrikObjectOutput::writeInlineHeader(uint64_t count)
{
    const uint64_t header = count << 1 | 1;
    if (header > kMaxU29)
        throwRangeError();
    writeU29(uint32_t(header));
}

bool OvrikObjectOutput::writeReference(Atom object)
{
    const int32_t index = findObject(object);
    if (index >= 0) {
        writeU29(uint32_t(index) << 1);
        return true;
    }
    addObject(object);
    return false;
}

bool OvrikObjectOutput::isFunction(Atom value)
{
    return amf::isFunction(playerToplevel(), value);
}

void OvrikObjectOutput::writeString(String* text)
{
    if (text->isEmpty()) {
        writeU29(1);
        return;
    }
    String* interned = playerToplevel()->core()->internString(text);
    const int32_t index = findString(interned);
    if (index >= 0) {
        writeU29(uint32_t(index) << 1);
        return;
    }
    addString(interned);
    writeUtf8Body(interned);
}

void OvrikObjectOutput::writeUtf8Body(String* text)
{
    const Utf8StringHolder utf8(text);
    const uint32_t length = uint32_t(utf8.length());
    writeInlineHeader(length);
    write(utf8.c_str(), length);
}

void OvrikObjectOutput::writeAtom(Atom value)
{
    PlayerToplevel* toplevel = playerToplevel();
    toplevel->core()->stackCheck(toplevel);
    switch (atomKind(value)) {
    case kSpecialType:
        writeByte(marker::kUndefined);
        return;
    case kBooleanType:
        writeByte(value == trueAtom ? marker::kTrue : marker::kFalse);
        return;
    case kIntptrType:
        writeByte(marker::kInteger);
        writeU29(uint32_t(atomGetInt(value)) & kMaxU29);
        return;
    case kDoubleType:
        writeByte(marker::kDouble);
        writeDouble(atomGetDouble(value));
        return;
    case kStringType:
        if (isNull(value)) {
            writeByte(marker::kNull);
            return;
        }
        writeByte(marker::kString);
        writeString(atomPtr<String>(value));
        return;
    case kNamespaceType:
        if (isNull(value)) {
            writeByte(marker::kNull);
            return;
        }
        toplevel->throwArgumentError(errors::kInvalidParameter);
    case kObjectType:
        break;
    default:
        writeByte(marker::kUndefined);
        return;
    }
    if (isNull(value)) {
        writeByte(marker::kNull);
        return;
    }
    ScriptObject* object = atomPtr<ScriptObject>(value);
    if (isFunction(value) || toplevel->isInstanceOfPlayerClass(value, playerglobal::cid::MovieClip)) {
        writeByte(marker::kUndefined);
        return;
    }
    if (amf::isXmlDocument(toplevel, value)) {
        writeByte(marker::kXmlDocument);
        if (!writeReference(value))
            writeUtf8Body(amf::xmlDocumentText(toplevel, value));
        return;
    }
    if (XMLObject* xml = XMLObject::as(value)) {
        writeByte(marker::kXml);
        if (!writeReference(value))
            writeUtf8Body(xml->toXMLString());
        return;
    }
    if (DateObject* date = DateObject::as(value)) {
        writeDate(date);
        return;
    }
    if (ArrayObject* array = toplevel->asArray(value)) {
        writeArray(array);
        return;
    }
    if (auto* bytes = dynamic_cast<ByteArrayObject*>(object)) {
        writeByteArray(bytes);
        return;
    }
    if (amf::swfVersion(toplevel) > 9 && toplevel->isInstanceOfPlayerClass(value, playerglobal::cid::Dictionary)) {
        writeDictionary(object);
        return;
    }
    if (auto* vector = dynamic_cast<VectorBaseObject*>(object)) {
        writeVector(vector);
        return;
    }
    writeObject(object);
}

void OvrikObjectOutput::writeDate(DateObject* date)
{
    writeByte(marker::kDate);
    if (writeReference(date->atom()))
        return;
    writeU29(1);
    writeDouble(date->date().getTime());
}

void OvrikObjectOutput::writeByteArray(ByteArrayObject* bytes)
{
    writeByte(marker::kByteArray);
    if (writeReference(bytes->atom()))
        return;
    const ByteArray& array = bytes->byteArray();
    const uint32_t length = array.length();
    writeInlineHeader(length);
    if (length > 0)
        write(array.buffer(), length);
}

void OvrikObjectOutput::writeArray(ArrayObject* array)
{
    writeByte(marker::kArray);
    if (writeReference(array->atom()))
        return;
    // The dense run ends before its first function, which a reader could not rebuild;
    // the elements after that one travel by name.
    const uint32_t dense = array->denseCount();
    uint32_t count = dense;
    for (uint32_t i = 0; i < dense; ++i) {
        if (isFunction(array->denseAtoms().get(i))) {
            count = i;
            break;
        }
    }
    writeInlineHeader(count);
    AvmCore* core = playerToplevel()->core();
    const int32_t skipped = int32_t(count < dense ? count + 1 : dense);
    for (int32_t index = array->nextNameIndex(skipped); index != 0; index = array->nextNameIndex(index)) {
        const Atom item = array->nextValue(index);
        if (isFunction(item))
            continue;
        String* name = core->internString(core->atomToString(array->nextName(index)));
        // An empty name would end the associative part early.
        if (name->isEmpty())
            continue;
        writeString(name);
        writeAtom(item);
    }
    writeU29(1);
    for (uint32_t i = 0; i < count; ++i)
        writeAtom(array->getUintProperty(i));
}

void OvrikObjectOutput::writeObject(ScriptObject* object)
{
    const Atom atom = object->atom();
    const int32_t index = findObject(atom);
    if (index >= 0) {
        writeByte(marker::kObject);
        writeU29(uint32_t(index) << 1);
        return;
    }
    // Describing the class may refuse it: before anything of the object is written.
    uint32_t descriptionIndex = 0;
    bool isNew = false;
    ClassDescription* description = describe(object->traits(), descriptionIndex, isNew);
    writeByte(marker::kObject);
    addObject(atom);
    if (!isNew) {
        writeU29(descriptionIndex << 2 | 1);
    } else {
        const uint32_t members = description->memberCount();
        const uint64_t header = uint64_t(members) << kMemberCountShift |
                                (description->isDynamic() ? kDynamicTraits : 0) |
                                (description->isExternalizable() ? kExternalizableTraits : 0) | kInlineTraits | 1;
        if (header > kMaxU29)
            throwRangeError();
        writeU29(uint32_t(header));
        writeString(description->alias());
        for (uint32_t i = 0; i < members; ++i)
            writeString(description->member(i));
    }
    if (description->isExternalizable()) {
        writeExternal(object, description);
        return;
    }
    for (uint32_t i = 0; i < description->memberCount(); ++i)
        writeAtom(getPublicMember(object, description->member(i)));
    if (description->isDynamic())
        writeDynamicPart(object);
}

void OvrikObjectOutput::writeDynamicPart(ScriptObject* object)
{
    if (!writeThroughDynamicPropertyWriter(object)) {
        AvmCore* core = playerToplevel()->core();
        for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index)) {
            const Atom item = object->nextValue(index);
            if (isFunction(item))
                continue;
            String* name = core->internString(core->atomToString(object->nextName(index)));
            if (name->isEmpty())
                continue;
            writeString(name);
            writeAtom(item);
        }
    }
    writeU29(1);
}

void OvrikObjectOutput::writeVector(VectorBaseObject* vector)
{
    uint8_t kind = marker::kVectorObject;
    if (dynamic_cast<IntVectorObject*>(vector))
        kind = marker::kVectorInt;
    else if (dynamic_cast<UIntVectorObject*>(vector))
        kind = marker::kVectorUint;
    else if (dynamic_cast<DoubleVectorObject*>(vector))
        kind = marker::kVectorDouble;
    writeByte(kind);
    if (writeReference(vector->atom()))
        return;
    const uint32_t length = vector->length();
    writeInlineHeader(length);
    writeBoolean(vector->isFixed());
    switch (kind) {
    case marker::kVectorInt: {
        const int32_t* data = static_cast<IntVectorObject*>(vector)->data();
        for (uint32_t i = 0; i < length; ++i)
            writeInt(data[i]);
        return;
    }
    case marker::kVectorUint: {
        const uint32_t* data = static_cast<UIntVectorObject*>(vector)->data();
        for (uint32_t i = 0; i < length; ++i)
            writeUnsignedInt(data[i]);
        return;
    }
    case marker::kVectorDouble: {
        const double* data = static_cast<DoubleVectorObject*>(vector)->data();
        for (uint32_t i = 0; i < length; ++i)
            writeDouble(data[i]);
        return;
    }
    default:
        break;
    }
    auto* objects = static_cast<ObjectVectorObject*>(vector);
    PlayerToplevel* toplevel = playerToplevel();
    ClassClosure* elementType = objects->elementType();
    writeString(elementType ? toplevel->aliasOfTraits(elementType->ivtable()->traits())
                            : toplevel->core()->internConstantString("*"));
    // Each element is read as it is written: a getter run on the way may have changed
    // the vector.
    for (uint32_t i = 0; i < objects->length(); ++i)
        writeAtom(objects->elementAtom(i));
}

void OvrikObjectOutput::writeDictionary(ScriptObject* dictionary)
{
    writeByte(marker::kDictionary);
    if (writeReference(dictionary->atom()))
        return;
    // The entries are taken first: writing a value may run code that changes the table,
    // and the count goes before them.
    AvmCore* core = playerToplevel()->core();
    AtomList entries(core->gc(), AtomList::kMinCapacity);
    for (int32_t index = dictionary->nextNameIndex(0); index != 0; index = dictionary->nextNameIndex(index)) {
        const Atom key = dictionary->nextName(index);
        // A weak key whose object has gone reads as undefined.
        if (isUndefined(key))
            continue;
        entries.add(isInteger(key) ? stringAtom(core->intToString(atomGetInt(key))) : key);
        entries.add(dictionary->nextValue(index));
    }
    writeInlineHeader(entries.length() / 2);
    writeBoolean(g_dictionaryWeakKeys && g_dictionaryWeakKeys(dictionary));
    for (uint32_t i = 0; i < entries.length(); i += 2) {
        writeAtom(entries.get(i));
        writeAtom(entries.get(i + 1));
    }
}

void OvrikObjectOutput::writeDynamicProperty(String* name, Atom value)
{
    if (!name)
        playerToplevel()->throwNullArgumentError("name");
    writeString(name);
    writeAtom(value);
}

// --- Reading ---

uint32_t OvrikObjectInput::readU29()
{
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t byte = readUnsignedByte();
        if ((byte & 0x80) == 0)
            return value << 7 | byte;
        value = value << 7 | (byte & 0x7F);
    }
    return value << 8 | readUnsignedByte();
}

bool OvrikObjectInput::readsSwf10Types() const
{
    return amf::swfVersion(playerToplevel()) > 9;
}

String* OvrikObjectInput::readText(uint32_t length, bool intern)
{
    return amf::readUtf8(*this, length, intern);
}

String* OvrikObjectInput::readString()
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return stringAt(header >> 1);
    const uint32_t length = header >> 1;
    if (length == 0)
        return playerToplevel()->core()->constants().empty;
    String* text = readText(length, true);
    addString(text);
    return text;
}

Atom OvrikObjectInput::readAtom()
{
    PlayerToplevel* toplevel = playerToplevel();
    AvmCore* core = toplevel->core();
    core->stackCheck(toplevel);
    const uint8_t kind = uint8_t(readUnsignedByte());
    switch (kind) {
    case marker::kUndefined:
        return undefinedAtom;
    case marker::kNull:
        return nullObjectAtom;
    case marker::kFalse:
        return falseAtom;
    case marker::kTrue:
        return trueAtom;
    case marker::kInteger:
        return makeIntAtom(signExtend29(readU29()));
    case marker::kDouble:
        return core->doubleToAtom(readDouble());
    case marker::kString:
        return stringAtom(readString());
    case marker::kXmlDocument:
        return readXml(true);
    case marker::kDate:
        return readDate();
    case marker::kArray:
        return readArray();
    case marker::kObject:
        return readObject();
    case marker::kXml:
        return readXml(false);
    case marker::kByteArray:
        return readByteArray();
    case marker::kVectorInt:
    case marker::kVectorUint:
    case marker::kVectorDouble:
    case marker::kVectorObject:
        if (!readsSwf10Types())
            throwRangeError();
        return readVector(kind);
    case marker::kDictionary:
        if (!readsSwf10Types())
            throwRangeError();
        return readDictionary();
    default:
        throwRangeError();
    }
}

Atom OvrikObjectInput::readXml(bool document)
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return objectAt(header >> 1);
    PlayerToplevel* toplevel = playerToplevel();
    String* text = readText(header >> 1, false);
    if (document) {
        const Atom made = amf::newXmlDocument(toplevel, text);
        addObject(made);
        return made;
    }
    ScriptObject* xml = toplevel->constructObject(toplevel->xmlClass(), "S", text);
    const Atom value = xml ? xml->atom() : nullObjectAtom;
    addObject(value);
    return value;
}

Atom OvrikObjectInput::readDate()
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return objectAt(header >> 1);
    // The time value is clipped as every Date's is: NaN past 8.64e15 ms or when not
    // finite, else truncated toward zero (+0 for -0).
    const double time = readDouble();
    DateObject* date = static_cast<DateClass*>(playerToplevel()->dateClass())->newDate(time);
    addObject(date->atom());
    return date->atom();
}

Atom OvrikObjectInput::readArray()
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return objectAt(header >> 1);
    const uint32_t count = header >> 1;
    checkAvailable(count);
    ArrayObject* array = ArrayClass::of(playerToplevel())->newArray(count);
    addObject(array->atom());
    for (String* name = readString(); !name->isEmpty(); name = readString())
        setPropertyGuarded(array, name, readAtom());
    for (uint32_t i = 0; i < count; ++i)
        array->setUintProperty(i, readAtom());
    return array->atom();
}

Atom OvrikObjectInput::readObject()
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return objectAt(header >> 1);
    ClassDescription* description;
    if ((header & kInlineTraits) == 0) {
        description = descriptionAt(header >> 2);
    } else {
        const uint32_t members = header >> kMemberCountShift;
        String* alias = readString();
        description = ClassDescription::forReading(playerToplevel(), alias, (header & kDynamicTraits) != 0,
                                                   (header & kExternalizableTraits) != 0);
        checkAvailable(members);
        for (uint32_t i = 0; i < members; ++i)
            description->addMember(readString());
        addDescription(description);
    }
    ScriptObject* object = constructInstance(description->classObject());
    addObject(object->atom());
    if (description->isExternalizable()) {
        readExternal(object, description);
        return object->atom();
    }
    for (uint32_t i = 0; i < description->memberCount(); ++i) {
        String* name = description->member(i);
        setPropertyGuarded(object, name, readAtom());
    }
    if (description->isDynamic()) {
        for (String* name = readString(); !name->isEmpty(); name = readString())
            setPropertyGuarded(object, name, readAtom());
    }
    return object->atom();
}

Atom OvrikObjectInput::readByteArray()
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return objectAt(header >> 1);
    const uint32_t length = header >> 1;
    checkAvailable(length);
    ByteArrayObject* bytes = static_cast<ByteArrayClass*>(playerToplevel()->byteArrayClass())->constructByteArray();
    addObject(bytes->atom());
    ByteArray& array = bytes->byteArray();
    array.setLength(length);
    if (length > 0)
        read(array.getWritableBuffer(), length);
    return bytes->atom();
}

template <class Vector, class ReadElement>
Atom OvrikObjectInput::readNumberVector(Vector* vector, uint32_t length, bool fixed, ReadElement&& readElement)
{
    // Every element is read from its own bytes: the data must hold them all first.
    checkAvailable(uint32_t(std::min<uint64_t>(uint64_t(length) * sizeof(vector->data()[0]), UINT32_MAX)));
    vector->set_length(length);
    addObject(vector->atom());
    vector->set_fixed(fixed);
    for (uint32_t i = 0; i < length; ++i)
        vector->data()[i] = readElement();
    return vector->atom();
}

Atom OvrikObjectInput::readVector(uint8_t kind)
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return objectAt(header >> 1);
    const uint32_t length = header >> 1;
    const bool fixed = readBoolean();
    PlayerToplevel* toplevel = playerToplevel();
    switch (kind) {
    case marker::kVectorInt:
        return readNumberVector(IntVectorClass::of(toplevel)->newVector(0), length, fixed,
                                [this] { return readInt(); });
    case marker::kVectorUint:
        return readNumberVector(UIntVectorClass::of(toplevel)->newVector(0), length, fixed,
                                [this] { return readUnsignedInt(); });
    case marker::kVectorDouble:
        return readNumberVector(DoubleVectorClass::of(toplevel)->newVector(0), length, fixed,
                                [this] { return readDouble(); });
    default:
        break;
    }
    String* typeName = readString();
    checkAvailable(length);
    ObjectVectorObject* vector;
    if (typeName->equalsLatin1("*"))
        vector = static_cast<ObjectVectorObject*>(
            static_cast<ObjectVectorClass*>(toplevel->vectorObjectClass())->newVector(length));
    else
        vector = VectorClass::of(toplevel)->newVector(toplevel->getClassForAlias(typeName), length);
    addObject(vector->atom());
    vector->set_fixed(fixed);
    for (uint32_t i = 0; i < length; ++i)
        vector->setUintProperty(i, readAtom());
    return vector->atom();
}

Atom OvrikObjectInput::readDictionary()
{
    const uint32_t header = readU29();
    if ((header & 1) == 0)
        return objectAt(header >> 1);
    const uint32_t count = header >> 1;
    const bool weakKeys = readBoolean();
    checkAvailable(count);
    PlayerToplevel* toplevel = playerToplevel();
    ScriptObject* dictionary =
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Dictionary), "b", int(weakKeys));
    addObject(dictionary->atom());
    AvmCore* core = toplevel->core();
    for (uint32_t i = 0; i < count; ++i) {
        Atom key = readAtom();
        if (isString(key))
            key = stringAtom(core->internString(atomPtr<String>(key)));
        else if (!isObject(key))
            toplevel->throwArgumentError(errors::kInvalidParameter);
        dictionary->setAtomProperty(key, readAtom());
    }
    return dictionary->atom();
}

} // namespace ovrik
