// The native half of vello.filesystem.FileStream: a File read and written through the
// typed reads and writes of DataInput and DataOutput. Three classes carry it:
//
// - FileStreamObject, the script object: the natives, the mode parsing, and the settings
//   that survive reopening (byte order, object encoding, read-ahead). It owns at most one
//   native stream at a time; `open` and `openAsync` dispose of the one before.
// - FileStream, the abstract native stream: a client of the player's message queue, which
//   deletes it once it is disposed and finished, and the raw transfer under DataInput and
//   DataOutput. It reaches its owner through a small cell it owns, which its dispose (or
//   the owner's destruction) clears, so a stream never outlives the link to its object.
// - FileStreamSync (here) works at once on the main thread through one 4,096-byte buffer
//   aligned to 4,096-byte file offsets: a read cache, or small writes coalesced and written
//   when it fills, at the next pass of the message queue, or before any read, move,
//   truncation or close. FileStreamAsync (FileStreamAsync.h) has an I/O thread.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "player/host/ASyncManager.h"

#include "vm/builtins/DataIO.h"
#include "vm/core/ClassClosure.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {
class CoreFileManager;
class CorePlayer;
class IVelloFileReadWriteTemp;
} // namespace vello

namespace ovrik {

class ByteArrayObject;
class FileObject;
class FileStream;
class FileStreamObject;

// Mode words of a stream (the file manager's open modes).
namespace streammode {
inline constexpr uint32_t kRead = 0x01;
inline constexpr uint32_t kWrite = 0x02;
inline constexpr uint32_t kAppend = 0x40;
// FileMode.WRITE: write, create, truncate; UPDATE: read, write, create; APPEND: write,
// create, append.
inline constexpr uint32_t kReadMode = 0x01;
inline constexpr uint32_t kWriteMode = 0x32;
inline constexpr uint32_t kUpdateMode = 0x13;
inline constexpr uint32_t kAppendMode = 0x52;
}

class FileStreamClass : public ClassClosure {
public:
    explicit FileStreamClass(VTable* cvtable);

    // After the runtime's "file" permission.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The mode word `fileMode` names (null is READ); ArgumentError 2004 for another text.
    uint32_t parseMode(String* fileMode);

private:
    enum ModeConstant { kReadConstant, kWriteConstant, kAppendConstant, kUpdateConstant, kModeConstants };
    // FileMode's class object and where it keeps READ, WRITE, APPEND and UPDATE.
    Gelmo::WriteBarrierRC<ScriptObject> m_fileModeClass;
    uint32_t m_modeSlots[kModeConstants] = {};
};

class FileStreamObject : public EventDispatcherObject {
public:
    // All bits set: no limit.
    static constexpr uint64_t kUnlimited = ~uint64_t(0);

    FileStreamObject(VTable* vtable, ScriptObject* delegate);
    // Disposes of the stream.
    ~FileStreamObject() override;

    // --- Natives ---

    void open(FileObject* file, String* fileMode);
    void openAsync(FileObject* file, String* fileMode);
    void close();
    void truncate();
    double get_position();
    void set_position(double value);
    uint32_t get_bytesAvailable();
    double get_readAhead() const;
    void set_readAhead(double value);
    String* get_endian() const;
    void set_endian(String* type);
    uint32_t get_objectEncoding() const { return uint32_t(m_objectEncoding); }
    void set_objectEncoding(uint32_t version);

    bool readBoolean();
    int32_t readByte();
    uint32_t readUnsignedByte();
    int32_t readShort();
    uint32_t readUnsignedShort();
    int32_t readInt();
    uint32_t readUnsignedInt();
    double readFloat();
    double readDouble();
    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    String* readMultiByte(uint32_t length, String* charSet);
    String* readUTF();
    String* readUTFBytes(uint32_t length);
    Atom readObject();

    void writeBoolean(bool value);
    void writeByte(int32_t value);
    void writeShort(int32_t value);
    void writeInt(int32_t value);
    void writeUnsignedInt(uint32_t value);
    void writeFloat(double value);
    void writeDouble(double value);
    void writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    void writeMultiByte(String* value, String* charSet);
    void writeUTF(String* value);
    void writeUTFBytes(String* value);
    void writeObject(Atom object);

    // `open`'s work after its mode parsing and access checks: the synchronous stream of
    // `path` in `mode`, or IOError with the manager's error. The runtime's own reads call
    // it, as no content's permission applies to them.
    void openFile(const std::string& path, uint32_t mode);

    // --- For the streams ---

    // Refreshes the listener flag of "ioError", "progress", "complete" or "close", or the
    // stream's of "outputProgress", then tells the stream.
    void listenersChanged(String* type) override;

    FileStream* stream() const { return m_stream; }
    // The stream lets go of its object (its dispose calls it).
    void streamGone(const FileStream* stream);
    uint64_t readAhead() const { return m_readAhead; }
    bool hasIoErrorListener() const { return m_hasIoErrorListener; }
    bool hasProgressListener() const { return m_hasProgressListener; }
    bool hasCompleteListener() const { return m_hasCompleteListener; }
    bool hasCloseListener() const { return m_hasCloseListener; }
    vello::CorePlayer* player() const;

private:
    // The mode parsing shared by both opens (which disposes of the stream before).
    uint32_t parseOpen(FileObject* file, String* fileMode);
    // The new stream takes the object's settings.
    void adopt(FileStream* stream);
    void disposeStream();
    // The stream when it is open and its mode has `mode`, else IOError 2029.
    FileStream& require(uint32_t mode);
    FileStream& readable(uint32_t needed);
    FileStream& writable() { return require(streammode::kWrite); }
    [[noreturn]] void throwNull(const char* name);

    FileStream* m_stream = nullptr;
    FileStreamClass* m_streamClass;
    int32_t m_endian = 0;
    int32_t m_objectEncoding = int32_t(DataIOBase::kAmf3);
    uint64_t m_readAhead = kUnlimited;
    bool m_hasIoErrorListener = false;
    bool m_hasProgressListener = false;
    bool m_hasCompleteListener = false;
    bool m_hasCloseListener = false;
};

class FileStream : public vello::NetworkASync, public DataInput, public DataOutput {
public:
    FileStream(vello::CorePlayer* player, FileStreamObject* owner, uint32_t mode);
    ~FileStream() override;

    // --- The raw transfer and the position ---

    virtual uint32_t bytesAvailable() = 0;
    // Exactly `length` bytes, or EOFError 2030.
    virtual void readRaw(void* buffer, uint32_t length) = 0;
    virtual void writeRaw(const void* data, uint32_t length) = 0;
    virtual void setPosition(uint64_t position) = 0;
    virtual uint64_t getPosition() = 0;
    virtual void truncate() = 0;
    virtual void listenersChanged() {}
    virtual void close() = 0;
    virtual void setReadAhead(uint64_t) {}

    // Detaches from the owner, closes, and closes the message client: the queue's sweep
    // deletes the stream once it is also finished.
    virtual void dispose();

    uint32_t available() const override { return const_cast<FileStream*>(this)->bytesAvailable(); }
    void read(void* destination, uint32_t count) override { readRaw(destination, count); }
    void write(const void* source, uint32_t count) override { writeRaw(source, count); }
    // The owner's; null once the owner is gone.
    Toplevel* toplevel() const override;

    // The queue's close (at shutdown, or of a stopped movie) is a dispose.
    vello::ASyncCloseTarget* closeTarget() override { return &m_closeTarget; }

    FileStreamObject* owner() const { return m_ownerCell ? *m_ownerCell : nullptr; }
    bool isClosed() const { return m_closed; }
    bool isDisposed() const { return m_disposed; }
    uint32_t mode() const { return m_mode; }
    bool hasOutputProgressListener() const { return m_hasOutputProgressListener; }
    void setHasOutputProgressListener(bool listening) { m_hasOutputProgressListener = listening; }

protected:
    // The owner is released from its stream; the pin goes (FileStreamAsync's).
    void detach();
    // IOError `error` through the owner; nothing once the owner is gone (a dispose from
    // its destruction goes on quietly).
    void raiseIOError(int32_t error) const;
    [[noreturn]] void raiseIllegalOperation() const;

    // The counted pin that keeps the owner alive while an asynchronous stream needs it.
    Gelmo::RCPtr<FileStreamObject> m_ownerPin;
    bool m_closed = false;
    uint32_t m_mode;

private:
    class DisposeOnClose final : public vello::ASyncCloseTarget {
    public:
        explicit DisposeOnClose(FileStream& stream)
            : m_stream(stream)
        {
        }
        void close() override { m_stream.dispose(); }
        void playerGone(int) override {}

    private:
        FileStream& m_stream;
    };

    std::unique_ptr<FileStreamObject*> m_ownerCell;
    DisposeOnClose m_closeTarget{*this};
    bool m_hasOutputProgressListener;
    bool m_disposed = false;
};

// The typed reads first ask for their bytes: a short read raises EOFError 2030 with the
// position kept.
inline bool FileStreamObject::readBoolean()
{
    return readable(1).readBoolean();
}

inline int32_t FileStreamObject::readByte()
{
    return readable(1).readByte();
}

inline uint32_t FileStreamObject::readUnsignedByte()
{
    return readable(1).readUnsignedByte();
}

inline int32_t FileStreamObject::readShort()
{
    return readable(2).readShort();
}

inline uint32_t FileStreamObject::readUnsignedShort()
{
    return readable(2).readUnsignedShort();
}

inline int32_t FileStreamObject::readInt()
{
    return readable(4).readInt();
}

inline uint32_t FileStreamObject::readUnsignedInt()
{
    return readable(4).readUnsignedInt();
}

inline double FileStreamObject::readFloat()
{
    return readable(4).readFloat();
}

inline double FileStreamObject::readDouble()
{
    return readable(8).readDouble();
}

class FileStreamSync final : public FileStream {
public:
    static constexpr uint32_t kBufferSize = 4096;

    // Charges the buffer to the collector as outside memory while the stream lives.
    FileStreamSync(vello::CorePlayer* player, FileStreamObject* owner, uint32_t mode);
    ~FileStreamSync() override;

    // Opens `path` with the player's file-API manager; false with the manager's error in
    // `error` (the stream is then to be disposed).
    bool open(vello::CoreFileManager& manager, const std::string& path, int32_t& error);

    // Saturates at 4,294,967,295 bytes.
    uint32_t bytesAvailable() override;
    void readRaw(void* buffer, uint32_t length) override;
    void writeRaw(const void* data, uint32_t length) override;
    void setPosition(uint64_t position) override;
    uint64_t getPosition() override { return m_position; }
    // IOError with the handle's error when the cut fails.
    void truncate() override;
    void close() override;

    // Delivered on the main thread at the next pass of the queue: the buffered writes go.
    struct FlushMessage final : vello::NetworkASyncMessage<FlushMessage, FileStreamSync> {};
    void handleMessage(FlushMessage&);

private:
    // Bytes copied (0 for a failed chunk).
    uint32_t readChunk(uint8_t* destination, uint32_t want);
    uint32_t writeChunk(const uint8_t* data, uint32_t size);
    void flushBuffer();
    // Moves the handle to `offset`, or IOError with its error.
    void seekTo(uint64_t offset);
    // The handle's end; position takes it.
    void moveToEnd();
    void refreshLength();
    bool appending() const { return (m_mode & streammode::kAppend) != 0; }

    std::unique_ptr<vello::IVelloFileReadWriteTemp> m_file;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_bufferIndex = 0;
    uint32_t m_bufferEnd = 0;
    bool m_bufferDirty = false;
    bool m_flushPending = false;
    Gelmo::GC* m_gc;
};

} // namespace ovrik
