#include "api/filesystem/FileStreamAsync.h"

#include "player/host/CorePlayer.h"
#include "storage/files/FileManager.h"

#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"

#include "memory/GC.h"

#include <algorithm>
#include <utility>

namespace ovrik {

using Guard = Gelmo::CriticalSectionGuard;

FileStreamAsync::FileStreamAsync(vello::CorePlayer* player, FileStreamObject* owner, std::string path, uint32_t mode)
    : GCRoot(owner->gc(), this, sizeof(FileStreamAsync))
    , FileStream(player, owner, mode)
    , m_path(std::move(path))
{
}

FileStreamAsync::~FileStreamAsync() = default;

// ---- Main thread

void FileStreamAsync::start()
{
    idle.store(false);
    {
        Guard guard(m_monitor);
        m_monitor.threadStarting = true;
        if (isUpdate())
            postNotification();
        updateOwnerPin();
    }
    if (m_thread.start(&FileStreamAsync::threadMain, this))
        return;
    Guard guard(m_monitor);
    m_monitor.threadStarting = false;
    m_monitor.errorCode = errors::kInsufficientSystemResources;
    postNotification();
    updateOwnerPin();
    idle.store(true);
}

uint32_t FileStreamAsync::bytesAvailable()
{
    Guard guard(m_monitor);
    return m_monitor.readBuffer.available();
}

void FileStreamAsync::readRaw(void* buffer, uint32_t length)
{
    {
        Guard guard(m_monitor);
        State& state = m_monitor;
        const uint32_t before = state.readBuffer.available();
        if (before >= length) {
            state.readBuffer.read(buffer, length, false);
            state.readPosition += length;
            const uint32_t after = state.readBuffer.available();
            if (state.readAhead != FileStreamObject::kUnlimited && before >= state.readAhead && after < state.readAhead)
                state.wake.broadcast(m_monitor);
            return;
        }
    }
    throwEOFError();
}

void FileStreamAsync::writeRaw(const void* data, uint32_t length)
{
    if (length == 0)
        return;
    Guard guard(m_monitor);
    State& state = m_monitor;
    const bool wasEmpty = !state.requests;
    if (appending()) {
        queueWrite(data, length, 0, true);
    } else {
        // The read-ahead bytes the write replaces are stale.
        const uint32_t buffered = state.readBuffer.available();
        if (length >= buffered)
            state.readBuffer.clear();
        else
            state.readBuffer.consume(length);
        queueWrite(data, length, state.readPosition, false);
        state.readPosition += length;
    }
    if (wasEmpty)
        state.wake.broadcast(m_monitor);
    updateOwnerPin();
}

uint64_t FileStreamAsync::getPosition()
{
    Guard guard(m_monitor);
    return m_monitor.readPosition;
}

void FileStreamAsync::setPosition(uint64_t position)
{
    if (appending())
        raiseIllegalOperation();
    Guard guard(m_monitor);
    State& state = m_monitor;
    const uint32_t buffered = state.readBuffer.available();
    if (position >= state.readPosition && position - state.readPosition < buffered) {
        state.readBuffer.consume(position - state.readPosition);
        state.progressPending = true;
        postNotification();
    } else {
        state.readBuffer.clear();
    }
    state.endOfFile = false;
    state.completePending = false;
    state.readPosition = position;
    state.wake.broadcast(m_monitor);
    if (isUpdate())
        postNotification();
    updateOwnerPin();
}

void FileStreamAsync::truncate()
{
    Guard guard(m_monitor);
    queueTruncation(m_monitor.readPosition);
    m_monitor.wake.broadcast(m_monitor);
    updateOwnerPin();
}

void FileStreamAsync::setReadAhead(uint64_t bytes)
{
    Guard guard(m_monitor);
    m_monitor.readAhead = bytes;
    m_monitor.wake.broadcast(m_monitor);
}

void FileStreamAsync::listenersChanged()
{
    Guard guard(m_monitor);
    updateOwnerPin();
}

void FileStreamAsync::close()
{
    Guard guard(m_monitor);
    m_monitor.closeRequested = true;
    m_monitor.wake.broadcast(m_monitor);
    updateOwnerPin();
    // Nobody is left to hear the close event.
    if (!owner())
        closed.store(true);
    m_closed = true;
}

void FileStreamAsync::dispose()
{
    FileStream::dispose();
    Guard guard(m_monitor);
    m_monitor.quiet = true;
    m_monitor.wake.broadcast(m_monitor);
}

void FileStreamAsync::abortWork()
{
    Guard guard(m_monitor);
    m_monitor.quiet = true;
    m_monitor.wake.broadcast(m_monitor);
}

void FileStreamAsync::waitForWork(int32_t millisecondsLeft, int32_t)
{
    Guard guard(m_monitor);
    m_monitor.quiet = true;
    if (millisecondsLeft < kStopNowMs)
        m_monitor.stopNow = true;
    m_monitor.wake.broadcast(m_monitor);
}

void FileStreamAsync::updateOwnerPin()
{
    FileStreamObject* const object = owner();
    const State& state = m_monitor;
    bool pin = false;
    if (object && !isDisposed()) {
        const bool reading = (object->hasIoErrorListener() || object->hasCompleteListener()
                              || object->hasProgressListener())
                             && (m_mode & streammode::kRead) && !state.endOfFile
                             && (state.readAhead == FileStreamObject::kUnlimited
                                 || state.readBuffer.available() < state.readAhead);
        pin = state.notifyPending || state.requests || state.threadStarting
              || (object->hasCloseListener() && (state.closeRequested || state.closePending)) || reading;
    }
    if (pin != (m_ownerPin.value() != nullptr))
        m_ownerPin = pin ? object : nullptr;
}

void FileStreamAsync::handleMessage(NotifyMessage&)
{
    FileStreamObject* const object = owner();
    int32_t error = 0;
    bool progress = false;
    bool outputProgress = false;
    bool complete = false;
    bool closing = false;
    uint64_t bytesLoaded = 0;
    uint64_t fileSize = 0;
    uint64_t bytesPending = 0;
    uint64_t bytesTotal = 0;
    {
        Guard guard(m_monitor);
        State& state = m_monitor;
        state.notifyPending = false;
        if (!object)
            return;
        if (isUpdate() && !state.readEnabled && !state.requests) {
            state.readEnabled = true;
            state.wake.broadcast(m_monitor);
        }
        if (state.errorCode) {
            error = std::exchange(state.errorCode, 0);
            state.progressPending = false;
            state.completePending = false;
            state.outputProgressPending = false;
            closing = true;
        }
        if (state.progressPending || state.completePending) {
            progress = state.readBuffer.available() > 0 || (state.progressPending && state.completePending);
            bytesLoaded = state.readPosition + state.readBuffer.available();
            fileSize = state.fileSize;
            state.progressPending = false;
        }
        if (state.outputProgressPending) {
            state.outputProgressPending = false;
            outputProgress = true;
            bytesPending = state.bytesPending;
            bytesTotal = state.bytesTotal;
        }
        if (state.completePending) {
            state.completePending = false;
            complete = true;
        }
        if (state.closePending) {
            state.closePending = false;
            closing = true;
        }
    }
    // The object stays alive through its own dispatches: the pin may go with the detach.
    const Gelmo::RCPtr<FileStreamObject> keep(object);
    if (closing)
        detach();
    AvmCore* const core = object->core();
    if (error)
        object->dispatchFileIOErrorEvent(core->internConstantString("ioError"), false, false, error, m_path.c_str());
    if (progress)
        object->dispatchProgressEvent(core->internConstantString("progress"), false, false, bytesLoaded, fileSize);
    if (outputProgress) {
        object->dispatchProgressEvent(core->internConstantString("outputProgress"), false, false, bytesPending,
                                      bytesTotal);
    }
    if (complete)
        object->dispatchSimpleEvent(core->internConstantString("complete"), false, false);
    if (closing && !error)
        object->dispatchSimpleEvent(core->internConstantString("close"), false, false);
    {
        Guard guard(m_monitor);
        if (m_monitor.waitingForMainThread)
            m_monitor.wake.broadcast(m_monitor);
        if (!closing)
            updateOwnerPin();
    }
    if (closing)
        dispose();
}

// ---- Under the lock, either thread

void FileStreamAsync::postNotification()
{
    if (m_monitor.notifyPending)
        return;
    m_monitor.notifyPending = true;
    postMessage(new NotifyMessage());
}

FileStreamAsync::WriteRequest* FileStreamAsync::newRequest(uint64_t start)
{
    State& state = m_monitor;
    std::unique_ptr<WriteRequest> request = state.spareRequest ? std::move(state.spareRequest)
                                                               : std::make_unique<WriteRequest>();
    request->start = start;
    request->size = 0;
    request->truncateAfter = false;
    WriteRequest* const made = request.get();
    if (state.lastRequest)
        state.lastRequest->next = std::move(request);
    else
        state.requests = std::move(request);
    state.lastRequest = made;
    return made;
}

void FileStreamAsync::queueWrite(const void* data, uint32_t size, uint64_t offset, bool append)
{
    State& state = m_monitor;
    WriteRequest* last = state.requests ? state.lastRequest : nullptr;
    if (!last || last->truncateAfter || (!append && offset != last->start + last->size) || last->size > kMergeLimit)
        last = newRequest(offset);
    last->data.write(data, size);
    last->size += size;
    state.bytesTotal += size;
    state.bytesPending += size;
}

void FileStreamAsync::queueTruncation(uint64_t offset)
{
    State& state = m_monitor;
    WriteRequest* last = state.requests ? state.lastRequest : nullptr;
    if (!last || last->start + last->size != offset)
        last = newRequest(offset);
    last->truncateAfter = true;
}

void FileStreamAsync::raiseThrottled(bool State::*pending)
{
    State& state = m_monitor;
    if (!(state.*pending)) {
        state.*pending = true;
        postNotification();
        m_throttleCount = 0;
        return;
    }
    if (++m_throttleCount <= kThrottleSteps)
        return;
    state.waitingForMainThread = true;
    state.wake.wait(m_monitor, Gelmo::Condition::kForever);
    state.waitingForMainThread = false;
}

bool FileStreamAsync::readWanted() const
{
    const State& state = m_monitor;
    return state.readEnabled && !state.endOfFile
           && (state.readAhead == FileStreamObject::kUnlimited || state.readBuffer.available() < state.readAhead);
}

// ---- The I/O thread

void FileStreamAsync::threadMain(void* stream)
{
    static_cast<FileStreamAsync*>(stream)->runThread();
}

void FileStreamAsync::runThread()
{
    auto manager = std::make_unique<vello::CTFileManager>();
    manager->setCallerTag(uint32_t(clientId));
    if (m_mode & streammode::kWrite)
        (void)manager->createParentDirectory(m_path);
    std::unique_ptr<vello::IVelloFileReadWriteTemp> file = manager->openFile(m_path, m_mode);
    uint64_t size = 0;
    if (file && (m_mode & streammode::kRead))
        (void)file->getSize(size);
    {
        Guard guard(m_monitor);
        State& state = m_monitor;
        state.threadStarting = false;
        if (!file) {
            state.errorCode = manager->getLastError();
        } else {
            state.readEnabled = (m_mode & (streammode::kRead | streammode::kWrite)) == streammode::kRead;
            state.fileSize = size;
        }
        postNotification();
    }
    if (file) {
        const int32_t error = serveFile(*file);
        file.reset();
        Guard guard(m_monitor);
        State& state = m_monitor;
        if (!state.quiet) {
            if (error)
                state.errorCode = error;
            else
                state.closePending = true;
            postNotification();
        }
    }
    manager.reset();
    // The last touch of the stream: the queue's sweep may delete it from now on.
    idle.store(true);
}

int32_t FileStreamAsync::serveFile(vello::IVelloFileReadWriteTemp& file)
{
    uint64_t lastOffset = 0;
    for (;;) {
        bool write = false;
        {
            Guard guard(m_monitor);
            State& state = m_monitor;
            for (;;) {
                if (state.stopNow)
                    return 0;
                if (state.requests) {
                    write = true;
                    break;
                }
                if (state.closeRequested)
                    return 0;
                if (readWanted())
                    break;
                if ((m_mode & streammode::kWrite) && !state.readEnabled)
                    postNotification();
                state.wake.wait(m_monitor, Gelmo::Condition::kForever);
            }
        }
        int32_t error = 0;
        if (write)
            error = writeRequest(file, lastOffset);
        else
            (void)readAheadChunk(file, lastOffset, error);
        if (error)
            return error;
    }
}

int32_t FileStreamAsync::writeRequest(vello::IVelloFileReadWriteTemp& file, uint64_t& lastOffset)
{
    uint64_t start = 0;
    {
        Guard guard(m_monitor);
        start = m_monitor.requests->start;
    }
    uint64_t reached = lastOffset;
    bool moved = true;
    if (appending())
        moved = file.seek(0, 2, reached);
    else if (start != lastOffset)
        moved = file.seek(int64_t(start), 1, reached);
    if (!moved) {
        Guard guard(m_monitor);
        State& state = m_monitor;
        std::unique_ptr<WriteRequest> dropped = std::move(state.requests);
        state.requests = std::move(dropped->next);
        if (!state.requests)
            state.lastRequest = nullptr;
        state.bytesPending -= dropped->data.available();
        return file.getLastError();
    }
    lastOffset = reached;
    for (;;) {
        const auto transfer = std::make_unique<uint8_t[]>(kTransferSize);
        uint32_t count = 0;
        {
            Guard guard(m_monitor);
            WriteRequest& request = *m_monitor.requests;
            count = std::min<uint32_t>(request.data.available(), kTransferSize);
            request.data.read(transfer.get(), count, false);
        }
        const bool wrote = count == 0 || file.write(transfer.get(), count);
        if (wrote)
            lastOffset += count;
        Guard guard(m_monitor);
        State& state = m_monitor;
        WriteRequest& request = *state.requests;
        state.readEnabled = false;
        if (!wrote) {
            // The rest of the queue is not written.
            return file.getLastError();
        }
        state.bytesPending -= count;
        if (request.data.available() == 0 && request.truncateAfter) {
            request.truncateAfter = false;
            (void)file.truncate();
        }
        if (count > 0 && !state.quiet)
            raiseThrottled(&State::outputProgressPending);
        if (request.data.available() == 0) {
            std::unique_ptr<WriteRequest> done = std::move(state.requests);
            state.requests = std::move(done->next);
            if (!state.requests)
                state.lastRequest = nullptr;
            done->data.clear();
            if (!state.spareRequest)
                state.spareRequest = std::move(done);
            return 0;
        }
    }
}

bool FileStreamAsync::readAheadChunk(vello::IVelloFileReadWriteTemp& file, uint64_t& lastOffset, int32_t& error)
{
    uint64_t offset = 0;
    {
        Guard guard(m_monitor);
        offset = m_monitor.readPosition + m_monitor.readBuffer.available();
    }
    if (offset != lastOffset) {
        uint64_t reached = 0;
        if (!file.seek(int64_t(offset), 1, reached)) {
            // The reading ends as at the end of the file.
            Guard guard(m_monitor);
            m_monitor.endOfFile = true;
            m_monitor.completePending = true;
            postNotification();
            return false;
        }
        lastOffset = offset;
    }
    uint8_t chunk[kReadChunk];
    uint32_t got = 0;
    if (!file.read(chunk, kReadChunk, got)) {
        error = file.getLastError();
        return false;
    }
    lastOffset += got;
    Guard guard(m_monitor);
    State& state = m_monitor;
    if (got == 0) {
        state.endOfFile = true;
        state.completePending = true;
        postNotification();
        return false;
    }
    // The main thread may have read or moved meanwhile: only the bytes that extend the
    // buffer exactly join it.
    const uint64_t expected = state.readPosition + state.readBuffer.available();
    if (expected >= offset && expected < offset + got) {
        const uint32_t skip = uint32_t(expected - offset);
        state.readBuffer.write(chunk + skip, got - skip);
    }
    if (!state.quiet)
        raiseThrottled(&State::progressPending);
    return true;
}

} // namespace ovrik
