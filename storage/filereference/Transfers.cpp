// The load and save transfers: a worker of their own reads or writes the file, a chunk
// at a time handed to the main thread under the transfer's lock; only the main thread
// touches the array and sends the events, once per frame from the manager's step.
#include "storage/filereference/FileReference.h"
#include "storage/filereference/TransferHelpers.h"

#include "api/events/EventDispatcherObject.h"

#include "player/script3/PlayerAvmCore.h"

#include "net/http/security/SecurityContext.h"

#include "storage/files/FileHandle.h"
#include "storage/files/FileManager.h"

#include "vm/builtins/ByteArray.h"

#include <chrono>
#include <limits>
#include <thread>
#include <utility>

namespace vello {

namespace {

// How long a worker waits before it looks again at a chunk the main thread still holds.
void waitForMainThread()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

// ---- The load

int32_t FileReference::loadState()
{
    const Gelmo::CriticalSectionGuard guard(m_loadLock);
    return m_loadState;
}

ovrik::ByteArrayObject* FileReference::loadedData()
{
    return loadState() == kTransferDone ? m_loadData.value() : nullptr;
}

bool FileReference::startLoad(ovrik::ByteArrayObject* data)
{
    if (loadState() == kTransferRunning)
        return false;
    // A reader that handed everything over may not have returned yet: it has nothing
    // left to do, so a new load waits for it rather than failing.
    if (!m_loadThread.stop(kStopMilliseconds))
        return false;
    {
        const Gelmo::CriticalSectionGuard guard(m_loadLock);
        m_loadChunk = nullptr;
        m_loadTotal = 0;
        m_loadDelivered = 0;
        m_loadOpened = false;
        m_loadState = kTransferRunning;
        m_loadData = data;
        m_loadPath = m_path.value_or(std::string());
    }
    if (!m_loadThread.start(&FileReference::loadReader, this)) {
        // Reported on the next frame like a file that cannot be opened.
        const Gelmo::CriticalSectionGuard guard(m_loadLock);
        m_loadState = kTransferFailed;
    }
    return true;
}

void FileReference::loadReader(void* self)
{
    static_cast<FileReference*>(self)->readFile();
}

void FileReference::readFile()
{
    CTFileManager files;
    std::unique_ptr<IVelloFileReadOnly> file = files.openFileForRead(m_loadPath);
    uint64_t size = 0;
    bool failed = !file || !file->getSize(size) || size > std::numeric_limits<uint32_t>::max();
    {
        const Gelmo::CriticalSectionGuard guard(m_loadLock);
        m_loadTotal = failed ? 0 : uint32_t(size);
    }
    const uint32_t total = failed ? 0 : uint32_t(size);
    TransferChunk chunks[2];
    TransferChunk* current = &chunks[0];
    TransferChunk* other = &chunks[1];
    uint64_t handedOver = 0;
    bool everything = false;
    while (!m_loadThread.shouldQuit()) {
        m_loadLock.enter();
        if (m_loadChunk) {
            m_loadLock.leave();
            waitForMainThread();
            continue;
        }
        if (failed) {
            m_loadState = kTransferFailed;
            m_loadChunk = nullptr;
            m_loadLock.leave();
            break;
        }
        if (everything) {
            m_loadLock.leave();
            break;
        }
        // The first hand-over carries no bytes: it tells the main thread the size.
        m_loadChunk = current;
        m_loadLock.leave();
        handedOver += current->count;
        if (handedOver == total) {
            file.reset();
            everything = true;
            continue;
        }
        // A read that fails or finds the file ended early (it shrank) fails the load
        // rather than leaving it waiting.
        if (!other->fillFromFile(*file) || other->count == 0)
            failed = true;
        else
            std::swap(current, other);
    }
}

void FileReference::serviceLoad()
{
    m_loadLock.enter();
    if (m_loadState == kTransferFailed) {
        m_loadChunk = nullptr;
        m_loadState = kTransferIdle;
        m_loadLock.leave();
        m_loadThread.stop(kStopMilliseconds);
        clearBusy();
        sendFileIoError();
        return;
    }
    TransferChunk* const chunk = m_loadChunk;
    ovrik::ByteArrayObject* const data = m_loadData.value();
    if (!chunk || !data || !m_loadThread.isRunning()) {
        m_loadLock.leave();
        return;
    }
    const bool first = !m_loadOpened;
    if (first) {
        auto* const dispatcher = dynamic_cast<ovrik::EventDispatcherObject*>(scriptObject());
        auto* const core = static_cast<ovrik::PlayerAvmCore*>(data->core());
        ovrik::ExceptionRecord* const thrown =
            core->callInFrame(dispatcher ? dispatcher->codeContext() : nullptr, [&] { data->set_length(m_loadTotal); });
        if (thrown) {
            core->handleUncaughtException(thrown, m_securityContext, data->toplevel());
            // Reported as the load's failure on the next frame.
            m_loadState = kTransferFailed;
            m_loadLock.leave();
            return;
        }
        m_loadOpened = true;
    }
    m_loadDelivered += chunk->appendToByteArray(*data);
    m_loadChunk = nullptr;
    const uint32_t delivered = m_loadDelivered;
    const uint32_t total = m_loadTotal;
    m_loadLock.leave();
    if (first)
        sendSimple("open");
    if (total != 0)
        sendProgress(delivered, total);
    if (delivered == total) {
        data->set_position(0);
        {
            const Gelmo::CriticalSectionGuard guard(m_loadLock);
            m_loadState = kTransferDone;
        }
        clearBusy();
        sendSimple("complete");
    }
}

// ---- The save

bool FileReference::startSave(ovrik::ByteArrayObject* data)
{
    // A writer still running holds the gate for its whole life: it ends first.
    setSaveDecision(false);
    m_saveThread.stop(kStopMilliseconds);
    m_saveGate.enter();
    m_saveGateHeld = true;
    const Gelmo::CriticalSectionGuard guard(m_saveLock);
    m_saveChunk = nullptr;
    m_saveWritten = 0;
    m_saveLength = data ? data->get_length() : 0;
    m_saveData = data;
    m_saveGo = 0;
    m_saveState = kTransferIdle;
    if (!m_saveThread.start(&FileReference::saveWriter, this))
        m_saveState = kTransferFailed;
    return true;
}

void FileReference::setSaveDecision(bool go)
{
    if (!m_saveGateHeld)
        return;
    m_saveGo = go ? 1 : 0;
    m_saveGateHeld = false;
    m_saveGate.leave();
}

void FileReference::saveWriter(void* self)
{
    static_cast<FileReference*>(self)->writeFile();
}

void FileReference::writeFile()
{
    CTFileManager files;
    // Waits for the main thread's decision.
    const Gelmo::CriticalSectionGuard gate(m_saveGate);
    {
        const Gelmo::CriticalSectionGuard guard(m_saveLock);
        m_saveState = kTransferRunning;
    }
    if (m_saveGo == 0)
        return;
    std::unique_ptr<IVelloFileAppendOnly> file = files.openFileForAppend(m_path.value_or(std::string()), true);
    bool failed = !file;
    TransferChunk chunks[2];
    TransferChunk* toFill = &chunks[0];
    TransferChunk* toWrite = &chunks[1];
    bool success = false;
    for (;;) {
        if (m_saveThread.shouldQuit()) {
            const Gelmo::CriticalSectionGuard guard(m_saveLock);
            m_saveState = kTransferIdle;
            m_saveChunk = nullptr;
            break;
        }
        m_saveLock.enter();
        if (failed) {
            m_saveState = kTransferFailed;
            m_saveLock.leave();
            break;
        }
        if (m_saveWritten == m_saveLength) {
            m_saveChunk = nullptr;
            m_saveLock.leave();
            // The last chunk's write decides: a save whose end was not written fails.
            if (toWrite->count > 0 && toWrite->writeToFile(*file) == 0) {
                const Gelmo::CriticalSectionGuard guard(m_saveLock);
                m_saveState = kTransferFailed;
                break;
            }
            success = true;
            break;
        }
        if (m_saveChunk) {
            m_saveLock.leave();
            waitForMainThread();
            continue;
        }
        m_saveChunk = toFill;
        m_saveLock.leave();
        if (toWrite->count > 0 && toWrite->writeToFile(*file) == 0)
            failed = true;
        toWrite->count = 0;
        std::swap(toFill, toWrite);
    }
    file.reset();
    if (success) {
        const Gelmo::CriticalSectionGuard guard(m_saveLock);
        m_saveState = kTransferDone;
    }
}

void FileReference::serviceSave()
{
    m_saveLock.enter();
    if (m_saveState == kTransferFailed) {
        m_saveChunk = nullptr;
        m_saveState = kTransferIdle;
        m_saveLock.leave();
        m_saveThread.stop(kStopMilliseconds);
        clearBusy();
        sendFileIoError();
        m_saveHold.clear();
        return;
    }
    if (m_saveState == kTransferDone) {
        m_saveState = kTransferIdle;
        m_saveLock.leave();
        clearBusy();
        sendSimple("complete");
        m_saveHold.clear();
        return;
    }
    if (!m_saveThread.isRunning()) {
        m_saveLock.leave();
        m_saveHold.clear();
        return;
    }
    TransferChunk* const chunk = m_saveChunk;
    if (!chunk) {
        m_saveLock.leave();
        return;
    }
    ovrik::ByteArrayObject* const data = m_saveData.value();
    const uint32_t bytes = data ? chunk->fillFromByteArray(*data) : 0;
    m_saveChunk = nullptr;
    if (bytes == 0) {
        // The array ran dry before its length was saved: the writer would ask forever.
        m_saveState = kTransferFailed;
        m_saveLock.leave();
        return;
    }
    const bool first = m_saveWritten == 0;
    m_saveWritten += bytes;
    const uint32_t written = m_saveWritten;
    const uint32_t length = m_saveLength;
    m_saveLock.leave();
    if (first)
        sendSimple("open");
    sendProgress(written, length);
}

// ---- Both

void FileReference::stopTransfers()
{
    setSaveDecision(false);
    m_loadThread.stop(kStopMilliseconds);
    m_saveThread.stop(kStopMilliseconds);
    // A load stopped half way may be started again.
    const Gelmo::CriticalSectionGuard guard(m_loadLock);
    if (m_loadState == kTransferRunning)
        m_loadState = kTransferIdle;
    m_loadChunk = nullptr;
}

void FileReference::serviceTransfers()
{
    // Loads and saves exist for movies of version 10 on.
    if (!m_securityContext || m_securityContext->swfVersion() < 10)
        return;
    serviceLoad();
    serviceSave();
}

} // namespace vello
