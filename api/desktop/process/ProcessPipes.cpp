// The pipe objects of a native process and the adapter behind standard input.
#include "api/desktop/process/NativeProcessObject.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/StreamSettings.h"
#include "vm/core/PlayerErrorMessages.h"
#include "api/display-compiled/playerglobal_ids.h"

namespace ovrik {

namespace {

[[noreturn]] void throwNotRunning(Toplevel* toplevel)
{
    ErrorClass::throwError(PlayerToplevel::of(toplevel)->getPlayerClass(playerglobal::cid::IllegalOperationError),
                           errors::kNativeProcessNotRunning);
}

} // namespace

// --- InboundPipe ---

ScriptObject* InboundPipeClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) InboundPipeObject(ivtable, prototype);
}

InboundPipeObject::InboundPipeObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
    , m_inputBuffer(std::make_unique<DataInputBuffer>(vtable->toplevel(), DataInputBuffer::kPipeCapacity))
{
}

InboundPipeObject::~InboundPipeObject()
{
    m_core.reset();
    m_inputBuffer.reset();
}

void InboundPipeObject::checkReadable()
{
    if (m_inputBuffer->bytesAvailable() > 0)
        return;
    if (const std::shared_ptr<NativeProcessCore> core = m_core.lock(); core && core->isRunning())
        return;
    throwNotRunning(toplevel());
}

void InboundPipeObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    PlayerToplevel::of(toplevel())->checkNull(bytes, "bytes");
    checkReadable();
    m_inputBuffer->readBytes(bytes->byteArray(), offset, length ? length : m_inputBuffer->bytesAvailable());
}

bool InboundPipeObject::readBoolean()
{
    checkReadable();
    return m_inputBuffer->readBoolean();
}

int32_t InboundPipeObject::readByte()
{
    checkReadable();
    return m_inputBuffer->readByte();
}

uint32_t InboundPipeObject::readUnsignedByte()
{
    checkReadable();
    return m_inputBuffer->readUnsignedByte();
}

int32_t InboundPipeObject::readShort()
{
    checkReadable();
    return m_inputBuffer->readShort();
}

uint32_t InboundPipeObject::readUnsignedShort()
{
    checkReadable();
    return m_inputBuffer->readUnsignedShort();
}

int32_t InboundPipeObject::readInt()
{
    checkReadable();
    return m_inputBuffer->readInt();
}

uint32_t InboundPipeObject::readUnsignedInt()
{
    checkReadable();
    return m_inputBuffer->readUnsignedInt();
}

double InboundPipeObject::readFloat()
{
    checkReadable();
    return m_inputBuffer->readFloat();
}

double InboundPipeObject::readDouble()
{
    checkReadable();
    return m_inputBuffer->readDouble();
}

String* InboundPipeObject::readMultiByte(uint32_t length, String* charSet)
{
    PlayerToplevel::of(toplevel())->checkNull(charSet, "charSet");
    checkReadable();
    return m_inputBuffer->readMultiByte(length, charSet);
}

String* InboundPipeObject::readUTF()
{
    checkReadable();
    return m_inputBuffer->readUTF();
}

String* InboundPipeObject::readUTFBytes(uint32_t length)
{
    checkReadable();
    return m_inputBuffer->readUTFBytes(length);
}

Atom InboundPipeObject::readObject()
{
    checkReadable();
    return m_inputBuffer->readObject();
}

void InboundPipeObject::set_objectEncoding(uint32_t version)
{
    m_inputBuffer->setObjectEncoding(checkedObjectEncoding(toplevel(), version));
}

String* InboundPipeObject::get_endian() const
{
    return endianName(core(), m_inputBuffer->endian());
}

void InboundPipeObject::set_endian(String* type)
{
    m_inputBuffer->setEndian(endianFromName(toplevel(), type, "endian"));
}

// --- The adapter ---

OutboundPipeAdapter::OutboundPipeAdapter(Toplevel* toplevel, NativeProcessObject* process)
    : m_toplevel(toplevel)
    , m_processObject(process)
{
}

OutboundPipeAdapter::~OutboundPipeAdapter()
{
    delete m_collect;
}

void OutboundPipeAdapter::write(const void* source, uint32_t count)
{
    if (m_buffering)
        m_collect->write(source, count);
    else
        m_processObject->writeToInput(static_cast<const uint8_t*>(source), count);
}

template <class Body>
void OutboundPipeAdapter::buffered(Body&& body)
{
    m_buffering = true;
    m_collect = new ByteArray(m_toplevel);
    try {
        body();
    } catch (...) {
        m_buffering = false;
        delete std::exchange(m_collect, nullptr);
        throw;
    }
    m_buffering = false;
    ByteArray* collected = std::exchange(m_collect, nullptr);
    try {
        write(collected->buffer(), collected->length());
    } catch (...) {
        delete collected;
        throw;
    }
    delete collected;
}

void OutboundPipeAdapter::writeUTFBuffered(String* value)
{
    buffered([&] { writeUTF(value); });
}

void OutboundPipeAdapter::writeObjectBuffered(Atom value)
{
    buffered([&] { writeObject(value); });
}

// --- OutboundPipe ---

ScriptObject* OutboundPipeClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) OutboundPipeObject(ivtable, prototype);
}

OutboundPipeObject::OutboundPipeObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

OutboundPipeObject::~OutboundPipeObject()
{
    m_adapter.reset();
    m_processObject.clear();
}

void OutboundPipeObject::setProcess(NativeProcessObject* process)
{
    m_processObject.set(gc(), this, process);
    if (process && !m_adapter)
        m_adapter = std::make_unique<OutboundPipeAdapter>(toplevel(), process);
    else if (!process)
        m_adapter.reset();
}

OutboundPipeAdapter& OutboundPipeObject::checkWritable()
{
    if (!m_adapter || !m_processObject.value() || !m_processObject->get_running())
        throwNotRunning(toplevel());
    return *m_adapter;
}

void OutboundPipeObject::writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    PlayerToplevel::of(toplevel())->checkNull(bytes, "bytes");
    // A length of 0 is the rest of the array after the offset (DataOutput's rule).
    checkWritable().writeBytes(bytes->byteArray(), offset, length);
}

void OutboundPipeObject::writeBoolean(bool value)
{
    checkWritable().writeBoolean(value);
}

void OutboundPipeObject::writeByte(int32_t value)
{
    checkWritable().writeByte(value);
}

void OutboundPipeObject::writeShort(int32_t value)
{
    checkWritable().writeShort(value);
}

void OutboundPipeObject::writeInt(int32_t value)
{
    checkWritable().writeInt(value);
}

void OutboundPipeObject::writeUnsignedInt(uint32_t value)
{
    checkWritable().writeUnsignedInt(value);
}

void OutboundPipeObject::writeFloat(double value)
{
    checkWritable().writeFloat(value);
}

void OutboundPipeObject::writeDouble(double value)
{
    checkWritable().writeDouble(value);
}

void OutboundPipeObject::writeMultiByte(String* value, String* charSet)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this->toplevel());
    toplevel->checkNull(value, "value");
    toplevel->checkNull(charSet, "charSet");
    checkWritable().writeMultiByte(value, charSet);
}

void OutboundPipeObject::writeUTF(String* value)
{
    PlayerToplevel::of(toplevel())->checkNull(value, "value");
    checkWritable().writeUTFBuffered(value);
}

void OutboundPipeObject::writeUTFBytes(String* value)
{
    PlayerToplevel::of(toplevel())->checkNull(value, "value");
    checkWritable().writeUTFBytes(value);
}

void OutboundPipeObject::writeObject(Atom object)
{
    checkWritable().writeObjectBuffered(object);
}

uint32_t OutboundPipeObject::get_objectEncoding() const
{
    return m_adapter ? m_adapter->objectEncoding() : DataIOBase::kAmf3;
}

void OutboundPipeObject::set_objectEncoding(uint32_t version)
{
    const uint32_t checked = checkedObjectEncoding(toplevel(), version);
    if (m_adapter)
        m_adapter->setObjectEncoding(checked);
}

String* OutboundPipeObject::get_endian() const
{
    return endianName(core(), m_adapter ? m_adapter->endian() : Endian::Big);
}

void OutboundPipeObject::set_endian(String* type)
{
    const Endian checked = endianFromName(toplevel(), type, "endian");
    if (m_adapter)
        m_adapter->setEndian(checked);
}

} // namespace ovrik
