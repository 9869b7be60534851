// The native half of vello.net.URLStream: a load of a URLRequest into a byte buffer that
// script reads with the typed readers, and the events that tell how the load goes. The
// transfer is a DataURLStream (DataURLStream.h), queued on the player and fed by the
// platform transport; its bytes land in the object's URLStreamBuffer.
//
// An object is idle (no buffer, no stream), loading (both) or finished (the buffer kept,
// the stream closed). `load` always closes first; `close` returns to idle and drops the
// bytes not read. While a security decision is outstanding the buffer is held: bytes are
// counted but unseen, reads fail with EOFError 2030, "progress" and "complete" wait.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "net/sockets/ChunkedByteQueue.h"

#include "vm/builtins/DataIO.h"
#include "vm/core/ClassClosure.h"

#include "memory/GCWeakRef.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>

namespace ovrik {

class ByteArrayObject;
class DataURLStream;
class URLRequestObject;

// The bytes received and not yet read, in arrival order.
class URLStreamBuffer final : public DataInput {
public:
    explicit URLStreamBuffer(Toplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }

    // 0 while held.
    uint32_t available() const override { return m_held ? 0 : m_queue.available(); }
    // EOFError 2030 while held or when fewer than `count` bytes are queued.
    void read(void* destination, uint32_t count) override;
    Toplevel* toplevel() const override { return m_toplevel; }

    vello::ChunkedByteQueue& queue() { return m_queue; }
    bool held() const { return m_held; }
    void setHeld(bool held) { m_held = held; }

private:
    vello::ChunkedByteQueue m_queue;
    Toplevel* m_toplevel;
    bool m_held = false;
};

class URLStreamClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class URLStreamObject : public EventDispatcherObject {
public:
    URLStreamObject(VTable* vtable, ScriptObject* delegate);
    // Closes without the open-buffer requirement.
    ~URLStreamObject() override;

    // --- Natives ---

    void load(URLRequestObject* request);
    // IOError 2029 without an open buffer.
    void close();
    bool get_connected() const { return m_buffer != nullptr; }
    uint32_t get_bytesAvailable() { return openBuffer().available(); }
    bool readBoolean() { return openBuffer().readBoolean(); }
    int32_t readByte() { return openBuffer().readByte(); }
    uint32_t readUnsignedByte() { return openBuffer().readUnsignedByte(); }
    int32_t readShort() { return openBuffer().readShort(); }
    uint32_t readUnsignedShort() { return openBuffer().readUnsignedShort(); }
    int32_t readInt() { return openBuffer().readInt(); }
    uint32_t readUnsignedInt() { return openBuffer().readUnsignedInt(); }
    double readFloat() { return openBuffer().readFloat(); }
    double readDouble() { return openBuffer().readDouble(); }
    String* readUTF() { return openBuffer().readUTF(); }
    String* readUTFBytes(uint32_t length) { return openBuffer().readUTFBytes(length); }
    Atom readObject() { return openBuffer().readObject(); }
    // TypeError 2007 "charSet" before the buffer test.
    String* readMultiByte(uint32_t length, String* charSet);
    // The buffer test before TypeError 2007 "bytes"; a length of 0 moves every byte.
    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    uint32_t get_objectEncoding() const { return m_objectEncoding; }
    // ArgumentError 2008 "objectEncoding" for anything but 0 and 3.
    void set_objectEncoding(uint32_t version);
    String* get_endian() const;
    // TypeError 2007 "String" for null, ArgumentError 2008 "type" for anything but
    // "bigEndian" and "littleEndian".
    void set_endian(String* type);

    // --- For the transfer ---

    URLStreamBuffer* buffer() const { return m_buffer.get(); }
    DataURLStream* stream() const { return m_stream; }
    // The stream goes: its link here is cut (the stream's destructor and detach call it).
    void streamGone(const DataURLStream* stream);
    // The events are delivered only while the core that made the object lives.
    bool coreAlive() const { return m_coreAlive.value() && m_coreAlive.value()->get(); }
    // The bytes reach script now: "progress" (when some are buffered) and, once the
    // transfer finished, the completion events.
    void releaseHold();
    // "httpStatus" and "complete" (the buffer not held) with `complete` set.
    void deliverCompletion(int32_t httpStatus);
    void dispatchProgress();
    void dispatchHttpStatus(int32_t status);
    String* constant(const char* text);

    uint32_t m_bytesLoaded = 0;
    uint32_t m_bytesTotal = 0;
    bool m_complete = false;

private:
    // The buffer, or IOError 2029.
    URLStreamBuffer& openBuffer();
    // The close steps: the stream detached and closed, the buffer deleted.
    void closeTransfer();

    std::unique_ptr<URLStreamBuffer> m_buffer;
    DataURLStream* m_stream = nullptr;
    Endian m_endian = Endian::Big;
    uint32_t m_objectEncoding = DataIOBase::kAmf3;
    Gelmo::WriteBarrier<Gelmo::GCWeakRef> m_coreAlive;
};

} // namespace ovrik
