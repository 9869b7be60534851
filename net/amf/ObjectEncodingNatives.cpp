#include "net/amf/ObjectEncodingNatives.h"

#include "net/amf/DataStreamWrappers.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/StreamSettings.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

// A stream-less object: made by script code, or kept past the call it was handed to.
[[noreturn]] void throwNoStream(Toplevel* toplevel)
{
    toplevel->throwError(errors::kCallOutOfSequence);
}

template <class Object, class Stream>
ScriptObject* newAround(PlayerToplevel* toplevel, uint32_t cid, Stream* stream)
{
    ClassClosure* const cls = toplevel->getPlayerClass(cid);
    if (!cls)
        return nullptr;
    auto* const made = static_cast<Object*>(toplevel->constructObject(cls, ""));
    made->setStream(stream);
    return made;
}

ScriptObject* newObjectOutput(PlayerToplevel* toplevel, ObjectOutput* stream)
{
    return newAround<ObjectOutputObject>(toplevel, playerglobal::cid::ObjectOutput, stream);
}

ScriptObject* newObjectInput(PlayerToplevel* toplevel, ObjectInput* stream)
{
    return newAround<ObjectInputObject>(toplevel, playerglobal::cid::ObjectInput, stream);
}

ScriptObject* newDynamicPropertyOutput(PlayerToplevel* toplevel, ObjectOutput* stream)
{
    return newAround<DynamicPropertyOutputObject>(toplevel, playerglobal::cid::DynamicPropertyOutput, stream);
}

void detachStream(ScriptObject* object)
{
    if (auto* const input = dynamic_cast<ObjectInputObject*>(object))
        input->setStream(nullptr);
    else if (auto* const output = dynamic_cast<ObjectOutputObject*>(object))
        output->setStream(nullptr);
    else if (auto* const properties = dynamic_cast<DynamicPropertyOutputObject*>(object))
        properties->setStream(nullptr);
}

Atom dynamicPropertyWriter(PlayerToplevel* toplevel)
{
    auto* const cls = static_cast<ObjectEncodingClass*>(toplevel->getPlayerClass(playerglobal::cid::ObjectEncoding));
    ScriptObject* const writer = cls ? cls->get_dynamicPropertyWriter() : nullptr;
    return writer ? writer->atom() : nullObjectAtom;
}

constexpr ScriptStreamHooks kScriptStreams = {&newObjectOutput, &newObjectInput, &newDynamicPropertyOutput,
                                              &detachStream, &dynamicPropertyWriter};

// The hand-overs have their objects wherever these natives are linked in.
[[maybe_unused]] const bool g_scriptStreamsInstalled = (installScriptStreamHooks(&kScriptStreams), true);

} // namespace

// --- ObjectInput ---

ScriptObject* ObjectInputClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ObjectInputObject(ivtable, prototype);
}

DataInput& ObjectInputObject::input()
{
    if (!m_stream)
        throwNoStream(toplevel());
    return *m_stream;
}

uint32_t ObjectInputObject::get_bytesAvailable()
{
    return input().available();
}

uint32_t ObjectInputObject::get_objectEncoding()
{
    return input().objectEncoding();
}

void ObjectInputObject::set_objectEncoding(uint32_t version)
{
    DataInput& stream = input();
    stream.setObjectEncoding(checkedObjectEncoding(toplevel(), version));
}

String* ObjectInputObject::get_endian()
{
    return endianName(core(), input().endian());
}

void ObjectInputObject::set_endian(String* type)
{
    DataInput& stream = input();
    stream.setEndian(endianFromName(toplevel(), type, "endian"));
}

bool ObjectInputObject::readBoolean()
{
    return input().readBoolean();
}

int32_t ObjectInputObject::readByte()
{
    return input().readByte();
}

uint32_t ObjectInputObject::readUnsignedByte()
{
    return input().readUnsignedByte();
}

int32_t ObjectInputObject::readShort()
{
    return input().readShort();
}

uint32_t ObjectInputObject::readUnsignedShort()
{
    return input().readUnsignedShort();
}

int32_t ObjectInputObject::readInt()
{
    return input().readInt();
}

uint32_t ObjectInputObject::readUnsignedInt()
{
    return input().readUnsignedInt();
}

double ObjectInputObject::readFloat()
{
    return input().readFloat();
}

double ObjectInputObject::readDouble()
{
    return input().readDouble();
}

String* ObjectInputObject::readMultiByte(uint32_t length, String* charSet)
{
    if (!charSet)
        toplevel()->throwNullArgumentError("charSet");
    return input().readMultiByte(length, charSet);
}

String* ObjectInputObject::readUTF()
{
    return input().readUTF();
}

String* ObjectInputObject::readUTFBytes(uint32_t length)
{
    return input().readUTFBytes(length);
}

void ObjectInputObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    if (!bytes)
        toplevel()->throwNullArgumentError("bytes");
    input().readBytes(bytes->byteArray(), offset, length);
}

Atom ObjectInputObject::readObject()
{
    DataInput& stream = input();
    // The reader's own AMF3 side, so references reach what it read before.
    if (auto* const amf3 = dynamic_cast<OvrikObjectInput*>(m_stream))
        return amf3->readAtom();
    DataInputWrapper wrapper(PlayerToplevel::of(toplevel()), stream);
    return wrapper.readValue(DataIOBase::kAmf3);
}

// --- ObjectOutput ---

ScriptObject* ObjectOutputClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ObjectOutputObject(ivtable, prototype);
}

DataOutput& ObjectOutputObject::output()
{
    if (!m_stream)
        throwNoStream(toplevel());
    return *m_stream;
}

uint32_t ObjectOutputObject::get_objectEncoding()
{
    return output().objectEncoding();
}

void ObjectOutputObject::set_objectEncoding(uint32_t version)
{
    DataOutput& stream = output();
    stream.setObjectEncoding(checkedObjectEncoding(toplevel(), version));
}

String* ObjectOutputObject::get_endian()
{
    return endianName(core(), output().endian());
}

void ObjectOutputObject::set_endian(String* type)
{
    DataOutput& stream = output();
    stream.setEndian(endianFromName(toplevel(), type, "endian"));
}

void ObjectOutputObject::writeBoolean(bool value)
{
    output().writeBoolean(value);
}

void ObjectOutputObject::writeByte(int32_t value)
{
    output().writeByte(value);
}

void ObjectOutputObject::writeShort(int32_t value)
{
    output().writeShort(value);
}

void ObjectOutputObject::writeInt(int32_t value)
{
    output().writeInt(value);
}

void ObjectOutputObject::writeUnsignedInt(uint32_t value)
{
    output().writeUnsignedInt(value);
}

void ObjectOutputObject::writeFloat(double value)
{
    output().writeFloat(value);
}

void ObjectOutputObject::writeDouble(double value)
{
    output().writeDouble(value);
}

void ObjectOutputObject::writeMultiByte(String* value, String* charSet)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    if (!charSet)
        toplevel()->throwNullArgumentError("charSet");
    output().writeMultiByte(value, charSet);
}

void ObjectOutputObject::writeUTF(String* value)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    output().writeUTF(value);
}

void ObjectOutputObject::writeUTFBytes(String* value)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    output().writeUTFBytes(value);
}

void ObjectOutputObject::writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    if (!bytes)
        toplevel()->throwNullArgumentError("bytes");
    output().writeBytes(bytes->byteArray(), offset, length);
}

void ObjectOutputObject::writeObject(Atom object)
{
    DataOutput& stream = output();
    if (auto* const amf3 = dynamic_cast<OvrikObjectOutput*>(m_stream)) {
        amf3->writeAtom(object);
        return;
    }
    DataOutputWrapper wrapper(PlayerToplevel::of(toplevel()), stream);
    wrapper.writeValue(DataIOBase::kAmf3, object);
}

// --- DynamicPropertyOutput ---

ScriptObject* DynamicPropertyOutputClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) DynamicPropertyOutputObject(ivtable, prototype);
}

void DynamicPropertyOutputObject::writeDynamicProperty(String* name, Atom value)
{
    if (!m_stream)
        throwNoStream(toplevel());
    m_stream->writeDynamicProperty(name, value);
}

// --- ObjectEncoding ---

ScriptObject* ObjectEncodingClass::createInstance(VTable* ivtable, ScriptObject*)
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable->traits()));
}

} // namespace ovrik
