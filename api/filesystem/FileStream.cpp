#include "api/filesystem/FileStream.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/filesystem/FileClass.h"
#include "api/filesystem/FileStreamAsync.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "storage/files/FileManager.h"

#include "vm/abc/TraitsResolution.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/StreamSettings.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace ovrik {

namespace pg = playerglobal;

// ---- The class

FileStreamClass::FileStreamClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    if (ClassClosure* modes = toplevel->getPlayerClass(pg::cid::FileMode)) {
        m_fileModeClass.set(gc(), this, modes);
        const char* const names[kModeConstants] = {"READ", "WRITE", "APPEND", "UPDATE"};
        for (int i = 0; i < kModeConstants; ++i)
            slotOffsetByName(&m_modeSlots[i], modes->vtable(), names[i]);
    }
}

ScriptObject* FileStreamClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const files = static_cast<FileClass*>(PlayerToplevel::of(this)->getPlayerClass(pg::cid::File));
    files->checkPrivilege(FileReferenceClass::kFile);
    auto* const made = new (gc(), ivtable) FileStreamObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

uint32_t FileStreamClass::parseMode(String* fileMode)
{
    if (!fileMode)
        return streammode::kReadMode;
    const uint32_t modes[kModeConstants] = {streammode::kReadMode, streammode::kWriteMode, streammode::kAppendMode,
                                            streammode::kUpdateMode};
    if (ScriptObject* const constants = m_fileModeClass.value()) {
        for (int i = 0; i < kModeConstants; ++i) {
            String* const value =
                *reinterpret_cast<String* const*>(reinterpret_cast<const char*>(constants) + m_modeSlots[i]);
            if (value && value->equals(fileMode))
                return modes[i];
        }
    }
    PlayerToplevel::of(this)->throwArgumentError(errors::kInvalidParameter);
}

// ---- The object

FileStreamObject::FileStreamObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_streamClass(static_cast<FileStreamClass*>(PlayerToplevel::of(this)->getPlayerClass(pg::cid::FileStream)))
{
}

FileStreamObject::~FileStreamObject()
{
    disposeStream();
    m_streamClass = nullptr;
}

vello::CorePlayer* FileStreamObject::player() const
{
    return static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
}

void FileStreamObject::throwNull(const char* name)
{
    toplevel()->throwArgumentErrorWithName(errors::kNullArgument, name);
}

void FileStreamObject::disposeStream()
{
    if (FileStream* const stream = m_stream)
        stream->dispose();
    m_stream = nullptr;
}

void FileStreamObject::streamGone(const FileStream* stream)
{
    if (m_stream == stream)
        m_stream = nullptr;
}

uint32_t FileStreamObject::parseOpen(FileObject* file, String* fileMode)
{
    if (!file)
        throwNull("file");
    if (!file->filePath()) {
        ErrorClass::throwError(PlayerToplevel::of(this)->getPlayerClass(pg::cid::IllegalOperationError),
                               errors::kCallOutOfSequence);
    }
    const uint32_t mode = m_streamClass->parseMode(fileMode);
    file->checkFilePermission();
    if (mode & streammode::kRead)
        file->checkReadPermission();
    if (mode & streammode::kWrite)
        file->checkWritePermission();
    disposeStream();
    return mode;
}

void FileStreamObject::adopt(FileStream* stream)
{
    m_stream = stream;
    stream->setEndian(m_endian == 1 ? Endian::Little : Endian::Big);
    stream->setObjectEncoding(uint32_t(m_objectEncoding));
}

void FileStreamObject::open(FileObject* file, String* fileMode)
{
    const uint32_t mode = parseOpen(file, fileMode);
    openFile(*file->filePath(), mode);
}

void FileStreamObject::openFile(const std::string& path, uint32_t mode)
{
    disposeStream();
    auto* const files = static_cast<FileClass*>(PlayerToplevel::of(this)->getPlayerClass(pg::cid::File));
    vello::CoreFileManager& manager = files->fileManager();
    auto* const stream = new FileStreamSync(player(), this, mode);
    int32_t error = 0;
    if (!stream->open(manager, path, error)) {
        stream->dispose();
        toplevel()->throwIOError(error);
    }
    adopt(stream);
}

void FileStreamObject::openAsync(FileObject* file, String* fileMode)
{
    const uint32_t mode = parseOpen(file, fileMode);
    auto* const stream = new FileStreamAsync(player(), this, *file->filePath(), mode);
    adopt(stream);
    stream->setReadAhead(m_readAhead);
    stream->start();
}

void FileStreamObject::close()
{
    if (m_stream)
        m_stream->close();
}

FileStream& FileStreamObject::require(uint32_t mode)
{
    if (!m_stream || m_stream->isClosed() || (mode && !(m_stream->mode() & mode)))
        toplevel()->throwIOError(errors::kUrlStreamNotOpen);
    return *m_stream;
}

FileStream& FileStreamObject::readable(uint32_t needed)
{
    FileStream& stream = require(streammode::kRead);
    stream.checkAvailable(needed);
    return stream;
}

void FileStreamObject::truncate()
{
    writable().truncate();
}

double FileStreamObject::get_position()
{
    return double(require(0).getPosition());
}

void FileStreamObject::set_position(double value)
{
    if (!(value >= 0))
        toplevel()->throwArgumentError(errors::kIndexOutOfBounds);
    FileStream& stream = require(0);
    constexpr double kTwoTo64 = 18446744073709551616.0;
    stream.setPosition(value >= kTwoTo64 ? ~uint64_t(0) : uint64_t(std::floor(value)));
}

uint32_t FileStreamObject::get_bytesAvailable()
{
    return require(streammode::kRead).bytesAvailable();
}

double FileStreamObject::get_readAhead() const
{
    return m_readAhead == kUnlimited ? std::numeric_limits<double>::infinity() : double(m_readAhead);
}

void FileStreamObject::set_readAhead(double value)
{
    if (!(value >= 0))
        toplevel()->throwArgumentError(errors::kIndexOutOfBounds);
    constexpr double kTwoTo64 = 18446744073709551616.0;
    m_readAhead = value >= kTwoTo64 ? kUnlimited : uint64_t(std::floor(value));
    if (m_stream)
        m_stream->setReadAhead(m_readAhead);
}

String* FileStreamObject::get_endian() const
{
    return endianName(core(), m_endian == 1 ? Endian::Little : Endian::Big);
}

void FileStreamObject::set_endian(String* type)
{
    if (!type)
        throwNull("endian");
    const Endian endian = endianFromName(toplevel(), type, "endian");
    m_endian = endian == Endian::Little ? 1 : 0;
    if (m_stream)
        m_stream->setEndian(endian);
}

void FileStreamObject::set_objectEncoding(uint32_t version)
{
    m_objectEncoding = int32_t(checkedObjectEncoding(toplevel(), version));
    if (m_stream)
        m_stream->setObjectEncoding(uint32_t(m_objectEncoding));
}

void FileStreamObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    FileStream& stream = require(streammode::kRead);
    if (!bytes)
        throwNull("bytes");
    if (length == 0)
        length = stream.bytesAvailable();
    stream.checkAvailable(length);
    stream.readBytes(bytes->byteArray(), offset, length);
}

String* FileStreamObject::readMultiByte(uint32_t length, String* charSet)
{
    FileStream& stream = require(streammode::kRead);
    if (!charSet)
        throwNull("charSet");
    stream.checkAvailable(length);
    return stream.readMultiByte(length, charSet);
}

String* FileStreamObject::readUTF()
{
    return require(streammode::kRead).readUTF();
}

String* FileStreamObject::readUTFBytes(uint32_t length)
{
    return readable(length).readUTFBytes(length);
}

Atom FileStreamObject::readObject()
{
    return require(streammode::kRead).readObject();
}

void FileStreamObject::writeBoolean(bool value)
{
    writable().writeBoolean(value);
}

void FileStreamObject::writeByte(int32_t value)
{
    writable().writeByte(value);
}

void FileStreamObject::writeShort(int32_t value)
{
    writable().writeShort(value);
}

void FileStreamObject::writeInt(int32_t value)
{
    writable().writeInt(value);
}

void FileStreamObject::writeUnsignedInt(uint32_t value)
{
    writable().writeUnsignedInt(value);
}

void FileStreamObject::writeFloat(double value)
{
    writable().writeFloat(value);
}

void FileStreamObject::writeDouble(double value)
{
    writable().writeDouble(value);
}

void FileStreamObject::writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    FileStream& stream = writable();
    if (!bytes)
        throwNull("bytes");
    stream.writeBytes(bytes->byteArray(), offset, length);
}

void FileStreamObject::writeMultiByte(String* value, String* charSet)
{
    FileStream& stream = writable();
    if (!value)
        throwNull("value");
    if (!charSet)
        throwNull("charSet");
    stream.writeMultiByte(value, charSet);
}

void FileStreamObject::writeUTF(String* value)
{
    FileStream& stream = writable();
    if (!value)
        throwNull("value");
    stream.writeUTF(value);
}

void FileStreamObject::writeUTFBytes(String* value)
{
    FileStream& stream = writable();
    if (!value)
        throwNull("value");
    stream.writeUTFBytes(value);
}

void FileStreamObject::writeObject(Atom object)
{
    writable().writeObject(object);
}

void FileStreamObject::listenersChanged(String* type)
{
    const bool listening = hasListenerFor(type, false);
    auto is = [&](const char* name) { return type == core()->internConstantString(name); };
    if (is("ioError"))
        m_hasIoErrorListener = listening;
    else if (is("progress"))
        m_hasProgressListener = listening;
    else if (is("complete"))
        m_hasCompleteListener = listening;
    else if (is("close"))
        m_hasCloseListener = listening;
    else if (is("outputProgress") && m_stream)
        m_stream->setHasOutputProgressListener(listening);
    if (m_stream)
        m_stream->listenersChanged();
}

// ---- The native stream

FileStream::FileStream(vello::CorePlayer* player, FileStreamObject* owner, uint32_t mode)
    : NetworkASync(player->messageManager(), player)
    , m_mode(mode)
    , m_ownerCell(std::make_unique<FileStreamObject*>(owner))
    , m_hasOutputProgressListener(owner->hasListenerFor(owner->core()->internConstantString("outputProgress"), false))
{
}

FileStream::~FileStream() = default;

Toplevel* FileStream::toplevel() const
{
    FileStreamObject* const object = owner();
    return object ? object->toplevel() : nullptr;
}

void FileStream::detach()
{
    m_ownerPin.clear();
    if (m_ownerCell) {
        if (FileStreamObject* const object = *m_ownerCell)
            object->streamGone(this);
        m_ownerCell.reset();
    }
}

void FileStream::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    detach();
    close();
    closed.store(true);
    onClosed();
}

void FileStream::raiseIOError(int32_t error) const
{
    if (Toplevel* const top = toplevel())
        top->throwIOError(error);
}

void FileStream::raiseIllegalOperation() const
{
    FileStreamObject* const object = owner();
    ErrorClass::throwError(PlayerToplevel::of(object)->getPlayerClass(pg::cid::IllegalOperationError),
                           errors::kCallOutOfSequence);
}

// ---- The synchronous stream

FileStreamSync::FileStreamSync(vello::CorePlayer* player, FileStreamObject* owner, uint32_t mode)
    : FileStream(player, owner, mode)
    , m_buffer(std::make_unique<uint8_t[]>(kBufferSize))
    , m_gc(owner->gc())
{
    m_gc->addExternalMemory(kBufferSize);
}

FileStreamSync::~FileStreamSync()
{
    m_gc->removeExternalMemory(kBufferSize);
}

bool FileStreamSync::open(vello::CoreFileManager& manager, const std::string& path, int32_t& error)
{
    if (m_mode & streammode::kWrite)
        (void)manager.createParentDirectory(path);
    m_file = manager.openFile(path, m_mode);
    if (!m_file) {
        error = manager.getLastError();
        return false;
    }
    if (appending())
        moveToEnd();
    return true;
}

void FileStreamSync::moveToEnd()
{
    uint64_t end = 0;
    if (m_file->seek(0, 2, end))
        m_position = end;
}

void FileStreamSync::seekTo(uint64_t offset)
{
    uint64_t reached = 0;
    if (!m_file->seek(int64_t(offset), 1, reached))
        raiseIOError(m_file->getLastError());
}

void FileStreamSync::refreshLength()
{
    uint64_t size = 0;
    if (m_file && m_file->getSize(size))
        m_length = size;
}

uint32_t FileStreamSync::bytesAvailable()
{
    if (m_position >= m_length)
        refreshLength();
    if (m_position >= m_length)
        return 0;
    return uint32_t(std::min<uint64_t>(m_length - m_position, std::numeric_limits<uint32_t>::max()));
}

void FileStreamSync::readRaw(void* buffer, uint32_t length)
{
    auto* destination = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const uint32_t got = m_file ? readChunk(destination, length) : 0;
        if (got == 0)
            throwEOFError();
        m_position += got;
        destination += got;
        length -= got;
    }
}

uint32_t FileStreamSync::readChunk(uint8_t* destination, uint32_t want)
{
    if (m_bufferDirty)
        flushBuffer();
    if (m_bufferIndex == m_bufferEnd) {
        uint32_t got = 0;
        if (want > kBufferSize)
            return m_file->read(destination, want, got) ? got : 0;
        m_bufferIndex = 0;
        m_bufferEnd = 0;
        if (!m_file->read(m_buffer.get(), kBufferSize - uint32_t(m_position % kBufferSize), got) || got == 0)
            return 0;
        m_bufferEnd = got;
    }
    const uint32_t got = std::min(want, m_bufferEnd - m_bufferIndex);
    std::memcpy(destination, m_buffer.get() + m_bufferIndex, got);
    m_bufferIndex += got;
    return got;
}

void FileStreamSync::writeRaw(const void* data, uint32_t length)
{
    const auto* source = static_cast<const uint8_t*>(data);
    while (length > 0) {
        if (!m_file)
            return;
        const uint32_t taken = writeChunk(source, length);
        if (taken == 0) {
            raiseIOError(m_file->getLastError());
            return;
        }
        m_position += taken;
        source += taken;
        length -= taken;
    }
    m_length = std::max(m_length, m_position);
}

uint32_t FileStreamSync::writeChunk(const uint8_t* data, uint32_t size)
{
    if (size <= kBufferSize) {
        if (!m_bufferDirty) {
            m_bufferIndex = 0;
            m_bufferEnd = kBufferSize - uint32_t(m_position % kBufferSize);
            seekTo(m_position);
        }
        const uint32_t taken = std::min(size, m_bufferEnd - m_bufferIndex);
        std::memcpy(m_buffer.get() + m_bufferIndex, data, taken);
        m_bufferDirty = true;
        m_bufferIndex += taken;
        if (m_bufferIndex == m_bufferEnd) {
            flushBuffer();
        } else if (!m_flushPending) {
            m_flushPending = true;
            postMessage(new FlushMessage());
        }
        return taken;
    }
    if (m_bufferDirty)
        flushBuffer();
    else if (appending())
        moveToEnd();
    uint64_t reached = 0;
    if (!m_file->seek(int64_t(m_position), 1, reached)) {
        m_position = reached;
        raiseIOError(m_file->getLastError());
        return 0;
    }
    return m_file->write(data, size) ? size : 0;
}

void FileStreamSync::flushBuffer()
{
    if (!m_bufferDirty)
        return;
    const uint32_t count = m_bufferIndex;
    m_bufferIndex = 0;
    m_bufferEnd = 0;
    m_bufferDirty = false;
    if (appending()) {
        moveToEnd();
        m_position += count;
    }
    if (count > 0 && !m_file->write(m_buffer.get(), count)) {
        m_position -= count;
        raiseIOError(m_file->getLastError());
    }
}

void FileStreamSync::handleMessage(FlushMessage&)
{
    m_flushPending = false;
    if (!m_file || !toplevel())
        return;
    // Nobody called: a failure has no script to go to.
    TryFrame frame(toplevel()->core());
    try {
        flushBuffer();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return;
    }
    frame.leave();
}

void FileStreamSync::setPosition(uint64_t position)
{
    if (appending())
        raiseIllegalOperation();
    if (m_bufferDirty)
        flushBuffer();
    const uint64_t cacheStart = m_position - m_bufferIndex;
    if (position >= cacheStart && position - cacheStart < m_bufferEnd) {
        m_bufferIndex = uint32_t(position - cacheStart);
        m_position = position;
        return;
    }
    m_bufferIndex = 0;
    m_bufferEnd = 0;
    seekTo(position);
    m_position = position;
    refreshLength();
}

void FileStreamSync::truncate()
{
    if (m_bufferDirty)
        flushBuffer();
    // The read cache may hold bytes past the cut.
    m_bufferIndex = 0;
    m_bufferEnd = 0;
    seekTo(m_position);
    if (!m_file->truncate())
        raiseIOError(m_file->getLastError());
    refreshLength();
}

void FileStreamSync::close()
{
    // The stream is closed even when the last flush raises.
    struct Closing {
        FileStreamSync& stream;
        ~Closing()
        {
            stream.m_file.reset();
            stream.m_mode = 0;
            stream.m_closed = true;
        }
    } closing{*this};
    if (m_file && m_bufferDirty)
        flushBuffer();
}

} // namespace ovrik
