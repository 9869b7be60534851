// The script-facing side of the object codecs: the natives of vello.utils.ObjectInput
// and ObjectOutput (what an externalizable object reads and writes itself through: the
// reader or writer that is serialising it), of vello.net.DynamicPropertyOutput (what a
// registered dynamic-property writer writes each property through) and the class object
// of vello.net.ObjectEncoding, which keeps that writer. The codecs' hand-overs make these
// objects around themselves (installScriptStreamHooks) and detach them when the call
// returns; an object script code makes itself, or one kept past its call, has no stream,
// and its natives raise Error 2037.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {

class ByteArrayObject;
class DataInput;
class DataOutput;
class ObjectInput;
class ObjectOutput;
class String;

class ObjectInputClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ObjectInputObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    ObjectInput* stream() const { return m_stream; }
    void setStream(ObjectInput* stream) { m_stream = stream; }

    uint32_t get_bytesAvailable();
    // ArgumentError 2008 for anything but 0 and 3, the encoding kept.
    uint32_t get_objectEncoding();
    void set_objectEncoding(uint32_t version);
    // "bigEndian" or "littleEndian" exactly; TypeError 2007 for null, ArgumentError 2008
    // for any other text.
    String* get_endian();
    void set_endian(String* type);
    bool readBoolean();
    int32_t readByte();
    uint32_t readUnsignedByte();
    int32_t readShort();
    uint32_t readUnsignedShort();
    int32_t readInt();
    uint32_t readUnsignedInt();
    double readFloat();
    double readDouble();
    // TypeError 2007 for a null charSet.
    String* readMultiByte(uint32_t length, String* charSet);
    String* readUTF();
    String* readUTFBytes(uint32_t length);
    // TypeError 2007 for null bytes; a length of 0 reads every byte left.
    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    // One AMF3 value whatever the encoding says, on the reader's own tables.
    Atom readObject();

private:
    DataInput& input();

    ObjectInput* m_stream = nullptr;
};

class ObjectOutputClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ObjectOutputObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    ObjectOutput* stream() const { return m_stream; }
    void setStream(ObjectOutput* stream) { m_stream = stream; }

    uint32_t get_objectEncoding();
    void set_objectEncoding(uint32_t version);
    String* get_endian();
    void set_endian(String* type);
    void writeBoolean(bool value);
    // The low 8 or 16 bits.
    void writeByte(int32_t value);
    void writeShort(int32_t value);
    void writeInt(int32_t value);
    void writeUnsignedInt(uint32_t value);
    void writeFloat(double value);
    void writeDouble(double value);
    // TypeError 2007 for a null value, then for a null charSet.
    void writeMultiByte(String* value, String* charSet);
    void writeUTF(String* value);
    void writeUTFBytes(String* value);
    // TypeError 2007 for null bytes; a length of 0 writes from offset to the end.
    void writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    // One AMF3 value, on the writer's own tables.
    void writeObject(Atom object);

private:
    DataOutput& output();

    ObjectOutput* m_stream = nullptr;
};

class DynamicPropertyOutputClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class DynamicPropertyOutputObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    ObjectOutput* stream() const { return m_stream; }
    void setStream(ObjectOutput* stream) { m_stream = stream; }

    // The pair as the writer's encoding writes a dynamic property: TypeError 2007 for a
    // null name, writing nothing.
    void writeDynamicProperty(String* name, Atom value);

private:
    ObjectOutput* m_stream = nullptr;
};

class ObjectEncodingClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // ArgumentError 2012: the class has no instances.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    ScriptObject* get_dynamicPropertyWriter() const { return m_dynamicPropertyWriter; }
    void set_dynamicPropertyWriter(ScriptObject* writer) { m_dynamicPropertyWriter = writer; }

    // The constants AMF0, AMF3 and DEFAULT.
    playerglobal::slots::ObjectEncoding_class m_slots;

private:
    Gelmo::WriteBarrierRC<ScriptObject> m_dynamicPropertyWriter;
};

} // namespace ovrik
