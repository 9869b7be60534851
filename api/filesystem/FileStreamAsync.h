// The asynchronous file stream of `FileStream.openAsync`: an I/O thread of its own opens
// the file, reads ahead into memory and writes the queued data, and notifications carry
// what happened to the main thread, where they become events on the FileStream.
//
// Script calls never wait for the disk: a read takes bytes already buffered (or raises
// EOFError 2030), a write joins a queue of write requests, and a move, truncation or close
// is recorded for the thread. Everything both threads share sits in one monitor; the disk
// is never touched under its lock and events are dispatched outside it. At most one
// notification is on its way; the thread runs at most four event steps ahead of their
// delivery before it waits. While the script must hear from the stream (a close it asked
// for, a read under way with listeners), the stream pins its object; otherwise an
// abandoned FileStream may be collected, which disposes of the stream quietly: queued
// writes still land, no event follows.
#pragma once

#include "api/filesystem/FileStream.h"

#include "net/sockets/ChunkedByteQueue.h"

#include "memory/Condition.h"
#include "memory/GCRoot.h"
#include "memory/Monitor.h"
#include "memory/TSafeThread.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {
class IVelloFileReadWriteTemp;
}

namespace ovrik {

class FileStreamAsync final : public Gelmo::GCRoot, public FileStream {
public:
    // Reads go to the disk in chunks of this size; a write request stops taking more bytes
    // past it; writes go in passes of at most the transfer size.
    static constexpr uint32_t kReadChunk = 8192;
    static constexpr uint32_t kMergeLimit = 8192;
    static constexpr uint32_t kTransferSize = 65536;
    // Notification steps the thread may run ahead of their delivery.
    static constexpr uint32_t kThrottleSteps = 3;
    // A shutdown with less of its wait left drops the queued writes.
    static constexpr int32_t kStopNowMs = 2000;

    // Bytes to write at `start` (ignored when appending), then, with `truncateAfter`, the
    // file cut where they end.
    struct WriteRequest {
        std::unique_ptr<WriteRequest> next;
        uint64_t start = 0;
        // Every byte the request ever took.
        uint64_t size = 0;
        vello::ChunkedByteQueue data;
        bool truncateAfter = false;
    };

    // Every field is read and written under the monitor.
    struct State {
        // Bytes read ahead, from readPosition on.
        vello::ChunkedByteQueue readBuffer;
        std::unique_ptr<WriteRequest> requests;
        WriteRequest* lastRequest = nullptr;
        std::unique_ptr<WriteRequest> spareRequest;
        uint64_t bytesTotal = 0;
        uint64_t bytesPending = 0;
        uint64_t fileSize = 0;
        uint64_t readPosition = 0;
        uint64_t readAhead = FileStreamObject::kUnlimited;
        bool closeRequested = false;
        bool endOfFile = false;
        bool readEnabled = false;
        bool threadStarting = false;
        bool notifyPending = false;
        bool waitingForMainThread = false;
        // No more events: after a dispose, and at shutdown.
        bool quiet = false;
        // Leave the thread loop at once: at shutdown with little time left.
        bool stopNow = false;
        bool progressPending = false;
        bool closePending = false;
        bool completePending = false;
        bool outputProgressPending = false;
        int32_t errorCode = 0;
        Gelmo::Condition wake;
    };

    // Delivered to its stream on the main thread: the notification handler.
    struct NotifyMessage final : vello::NetworkASyncMessage<NotifyMessage, FileStreamAsync> {};

    FileStreamAsync(vello::CorePlayer* player, FileStreamObject* owner, std::string path, uint32_t mode);
    ~FileStreamAsync() override;

    // The stream counts as busy for the message queue until its thread has ended.
    void start();

    uint32_t bytesAvailable() override;
    void readRaw(void* buffer, uint32_t length) override;
    void writeRaw(const void* data, uint32_t length) override;
    void setPosition(uint64_t position) override;
    uint64_t getPosition() override;
    // Wakes the thread at once.
    void truncate() override;
    void listenersChanged() override;
    void close() override;
    void setReadAhead(uint64_t bytes) override;
    // Quiet from now on.
    void dispose() override;

    // The shutdown's notices: quiet, and with less than kStopNowMs left, stop now.
    void abortWork() override;
    void waitForWork(int32_t millisecondsLeft, int32_t) override;

    void handleMessage(NotifyMessage&);

private:
    static void threadMain(void* stream);
    void runThread();
    // The thread's loop over the open file; answers the error that ended it (0 none).
    int32_t serveFile(vello::IVelloFileReadWriteTemp& file);
    int32_t writeRequest(vello::IVelloFileReadWriteTemp& file, uint64_t& lastOffset);
    bool readAheadChunk(vello::IVelloFileReadWriteTemp& file, uint64_t& lastOffset, int32_t& error);

    // Under the lock.
    void postNotification();
    void raiseThrottled(bool State::*pending);
    void queueWrite(const void* data, uint32_t size, uint64_t offset, bool append);
    void queueTruncation(uint64_t offset);
    WriteRequest* newRequest(uint64_t start);
    bool readWanted() const;
    // Main thread, under the lock.
    void updateOwnerPin();
    bool appending() const { return (m_mode & streammode::kAppend) != 0; }
    bool isUpdate() const { return (m_mode & (streammode::kRead | streammode::kWrite)) == (streammode::kRead | streammode::kWrite); }

    const std::string m_path;
    Gelmo::Monitor<State> m_monitor;
    // The thread's counter of notification steps not yet delivered.
    uint32_t m_throttleCount = 0;
    // Last: stopped before the monitor goes.
    Gelmo::TSafeThread m_thread{0};
};

} // namespace ovrik
