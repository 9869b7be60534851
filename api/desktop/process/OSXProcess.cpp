#include "api/desktop/process/OSXProcess.h"

#include "player/core/VelloFileString.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "vm/core/StringHolders.h"

#include <array>

namespace ovrik {

namespace {

// The one byte a wake-up writes.
constexpr uint8_t kWakeByte = 0x78;
// What the final drain reads per call.
constexpr uint32_t kDrainBlock = 4096;

} // namespace

// ---- The exit responder.

void OSXProcessExitResponder::exited(const OSXTask& task)
{
    platform::MutexLocker hold(m_lock);
    if (m_process && &task == m_task)
        m_process->wake();
}

void OSXProcessExitResponder::detach()
{
    platform::MutexLocker hold(m_lock);
    m_process = nullptr;
}

// ---- Pipes.

int OSXPipe::open()
{
    closePipe();
    int ends[2];
    if (!platform::pipeCreate(ends))
        throw TaskLaunchError("The system could not make a pipe");
    const int mine = m_side == Side::Reading ? ends[0] : ends[1];
    const int theirs = m_side == Side::Reading ? ends[1] : ends[0];
    platform::MutexLocker hold(m_lock);
    m_descriptor = mine;
    return theirs;
}

void OSXPipe::closePipe()
{
    int closing = -1;
    {
        platform::MutexLocker hold(m_lock);
        if (m_descriptor < 0)
            return;
        if (m_users == 0)
            closing = m_descriptor;
        else
            m_deferredClose = m_descriptor;
        m_descriptor = -1;
    }
    if (closing >= 0)
        platform::descriptorClose(closing);
}

bool OSXPipe::pipeClosed() const
{
    platform::MutexLocker hold(m_lock);
    return m_descriptor < 0;
}

int OSXPipe::descriptor() const
{
    platform::MutexLocker hold(m_lock);
    return m_descriptor;
}

bool OSXPipe::beginUse(int& descriptor)
{
    platform::MutexLocker hold(m_lock);
    if (m_descriptor < 0)
        return false;
    ++m_users;
    descriptor = m_descriptor;
    return true;
}

void OSXPipe::endUse()
{
    int closing = -1;
    {
        platform::MutexLocker hold(m_lock);
        if (--m_users == 0 && m_deferredClose >= 0) {
            closing = m_deferredClose;
            m_deferredClose = -1;
        }
    }
    if (closing >= 0)
        platform::descriptorClose(closing);
}

void OSXProcess::InboundPipe::close()
{
    if (isClosed())
        return;
    closePipe();
    setBuffer(nullptr);
}

void OSXProcess::InboundPipe::setBuffer(DataInputBuffer* buffer)
{
    DataInputBuffer* previous = m_buffer.load(std::memory_order_acquire);
    if (previous == buffer)
        return;
    if (previous)
        previous->setListener(nullptr);
    m_buffer.store(buffer, std::memory_order_release);
}

int32_t OSXProcess::InboundPipe::readOnce()
{
    DataInputBuffer* target = buffer();
    if (m_readError || isClosed() || !target || target->bytesAvailable() == target->capacity())
        return 0;
    uint8_t* region = nullptr;
    uint32_t size = 0;
    target->getWriteRegion(region, size);
    const int32_t got = platform::descriptorRead(descriptor(), region, size);
    if (got > 0) {
        target->commitWrite(uint32_t(got));
        m_readError = false;
    } else if (got < 0) {
        m_readError = true;
    } else {
        close();
        m_readError = false;
    }
    return got;
}

int64_t OSXProcess::InboundPipe::readAll()
{
    DataInputBuffer* target = buffer();
    if (m_readError || isClosed() || !target)
        return 0;
    std::array<uint8_t, kDrainBlock> block;
    const int from = descriptor();
    int64_t total = 0;
    for (;;) {
        const int32_t got = platform::descriptorRead(from, block.data(), block.size());
        if (got > 0) {
            target->appendGrow(block.data(), uint32_t(got));
            total += got;
            m_readError = false;
        } else if (got < 0) {
            m_readError = true;
            break;
        } else {
            close();
            m_readError = false;
            break;
        }
    }
    return total;
}

bool OSXProcess::OutboundPipe::write(const uint8_t* bytes, uint32_t length)
{
    int to = -1;
    if (!beginUse(to))
        return false;
    const bool written = platform::pipeWriteAll(to, bytes, length);
    endUse();
    return written;
}

// ---- The process.

const OSXProcess::PipeReports OSXProcess::kOutputReports = {
    &INativeProcessDataCallback::outputData,
    &INativeProcessDataCallback::outputClosed,
    &INativeProcessDataCallback::outputReadFailed,
};
const OSXProcess::PipeReports OSXProcess::kErrorReports = {
    &INativeProcessDataCallback::errorData,
    &INativeProcessDataCallback::errorClosed,
    &INativeProcessDataCallback::errorReadFailed,
};

OSXProcess::OSXProcess() = default;

OSXProcess::~OSXProcess()
{
    if (m_exitResponder) {
        m_exitResponder->detach();
        m_exitResponder.reset();
    }
    m_stopped.store(true, std::memory_order_release);
    m_exitRequested.store(true, std::memory_order_release);
    m_launched.store(false, std::memory_order_release);
    m_standardOutput.setBuffer(nullptr);
    m_standardError.setBuffer(nullptr);
    wake();
    cleanup();
}

bool OSXProcess::start(const vello::VelloFileString& executable, std::span<String* const> arguments,
                       const vello::VelloFileString& workingDirectory)
{
    if (isRunning() || isExitRequested())
        return false;
    try {
        launch(executable, arguments, workingDirectory);
    } catch (const std::exception& failure) {
        m_launched.store(false, std::memory_order_release);
        {
            Gelmo::CriticalSectionGuard guard(m_monitor);
            m_monitor.m_task.reset();
        }
        m_errorText = failure.what();
        cleanup();
        return false;
    }
    m_launched.store(true, std::memory_order_release);
    return true;
}

void OSXProcess::launch(const vello::VelloFileString& executable, std::span<String* const> arguments,
                        const vello::VelloFileString& workingDirectory)
{
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (String* argument : arguments) {
        Utf8StringHolder utf8(argument);
        texts.emplace_back(utf8.c_str() ? utf8.c_str() : "");
    }

    std::shared_ptr<OSXTask> task = createTask();
    task->setLaunchPath(executable.utf8());
    task->setArguments(std::move(texts));
    if (!workingDirectory.isEmpty())
        task->setCurrentDirectoryPath(workingDirectory.utf8());
    task->setStandardOutput(m_standardOutput.open());
    task->setStandardError(m_standardError.open());
    task->setStandardInput(m_standardInput.open());

    {
        Gelmo::CriticalSectionGuard guard(m_monitor);
        m_monitor.m_task = task;
        int ends[2];
        if (!platform::pipeCreate(ends))
            throw TaskLaunchError("The system could not make a pipe");
        // A wake-up that finds the pipe full is not needed: the loop will wake anyway.
        platform::descriptorSetNonBlocking(ends[1]);
        m_monitor.m_wakeupPipe[0] = ends[0];
        m_monitor.m_wakeupPipe[1] = ends[1];
    }

    if (m_exitResponder)
        m_exitResponder->detach();
    m_exitResponder = std::make_shared<OSXProcessExitResponder>(this, task.get());
    task->setExitObserver(m_exitResponder);
    task->launch();
}

void OSXProcess::wake()
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    if (m_monitor.m_wakeupPipe[1] >= 0)
        platform::descriptorWrite(m_monitor.m_wakeupPipe[1], &kWakeByte, 1);
}

void OSXProcess::cleanup()
{
    std::shared_ptr<OSXTask> released;
    {
        Gelmo::CriticalSectionGuard guard(m_monitor);
        m_launched.store(false, std::memory_order_release);
        m_exitRequested.store(false, std::memory_order_release);
        m_standardOutput.close();
        m_standardError.close();
        m_standardInput.closePipe();
        for (int& end : m_monitor.m_wakeupPipe) {
            if (end >= 0) {
                platform::descriptorClose(end);
                end = -1;
            }
        }
        released = std::move(m_monitor.m_task);
    }
    // The task goes outside the monitor: its end may ask for a wake-up.
    released.reset();
}

std::shared_ptr<OSXTask> OSXProcess::task() const
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    return m_monitor.m_task;
}

bool OSXProcess::isTask(const OSXTask* candidate) const
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    return candidate && m_monitor.m_task.get() == candidate;
}

int OSXProcess::wakeupReadEnd() const
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    return m_monitor.m_wakeupPipe[0];
}

void OSXProcess::exit(bool force)
{
    if (!isRunning() || isExitRequested())
        return;
    std::shared_ptr<OSXTask> running = task();
    if (!running)
        return;
    m_exitRequested.store(true, std::memory_order_release);
    if (force)
        running->terminate();
    else
        running->interrupt();
}

void OSXProcess::stop()
{
    m_standardOutput.setBuffer(nullptr);
    m_standardError.setBuffer(nullptr);
    m_stopped.store(true, std::memory_order_release);
    wake();
}

void OSXProcess::spaceAvailable(uint32_t bytes)
{
    if (bytes != 0)
        wake();
}

// ---- The reader loop.

void OSXProcess::readLoop(INativeProcessDataCallback& callback)
{
    // A stop may detach a buffer between its look-up here and the listener's setting; the
    // buffers outlive the loop, so each loses this listener again as the loop ends.
    DataInputBuffer* listened[2] = {};
    if (!isExitRequested()) {
        listened[0] = m_standardOutput.buffer();
        listened[1] = m_standardError.buffer();
        for (DataInputBuffer* buffer : listened) {
            if (buffer)
                buffer->setListener(this);
        }
        do {
            if (!waitAndRead(callback)) {
                cleanup();
                break;
            }
            if (isStopped())
                cleanup();
            else
                checkTask(callback);
        } while (isRunning() && !isExitRequested() && !isStopped());
    }
    m_standardError.setBuffer(nullptr);
    m_standardOutput.setBuffer(nullptr);
    cleanup();
    for (DataInputBuffer* buffer : listened) {
        if (buffer)
            buffer->setListener(nullptr);
    }
}

bool OSXProcess::waitAndRead(INativeProcessDataCallback& callback)
{
    const int wakeup = wakeupReadEnd();
    if (wakeup < 0)
        return false;
    // Output, error, wake-up; a pipe whose buffer is full waits until a read makes room.
    std::array<platform::ReadinessEntry, 3> entries;
    std::array<InboundPipe*, 3> pipes = {};
    size_t count = 0;
    for (InboundPipe* pipe : {&m_standardOutput, &m_standardError}) {
        DataInputBuffer* buffer = pipe->buffer();
        const int descriptor = pipe->descriptor();
        if (descriptor >= 0 && buffer && buffer->bytesAvailable() < buffer->capacity()) {
            pipes[count] = pipe;
            entries[count++].descriptor = descriptor;
        }
    }
    const size_t wakeEntry = count;
    entries[count++].descriptor = wakeup;

    bool interrupted = false;
    const int ready = platform::waitReadable(entries.data(), count, -1, interrupted);
    if (ready < 0) {
        // A signal's interruption is no failure of the pipes: the loop looks again.
        if (!interrupted) {
            m_standardOutput.close();
            m_standardError.close();
        }
        return true;
    }
    if (ready == 0)
        return true;
    for (size_t i = 0; i < wakeEntry; ++i) {
        if (!entries[i].readable)
            continue;
        if (pipes[i] == &m_standardOutput)
            readOutput(callback, ReadMode::Once);
        else
            readError(callback, ReadMode::Once);
    }
    if (entries[wakeEntry].readable) {
        uint8_t discarded[2];
        platform::descriptorRead(wakeup, discarded, sizeof discarded);
    }
    return true;
}

void OSXProcess::checkTask(INativeProcessDataCallback& callback)
{
    std::shared_ptr<OSXTask> current = task();
    const bool running = current && current->isRunning();
    m_launched.store(running, std::memory_order_release);
    if (running || isExitRequested())
        return;
    drain(callback);
    if (current)
        callback.exitStatus(double(current->terminationStatus()));
    cleanup();
}

int32_t OSXProcess::readOutput(INativeProcessDataCallback& callback, ReadMode mode)
{
    return readPipe(m_standardOutput, kOutputReports, callback, mode);
}

int32_t OSXProcess::readError(INativeProcessDataCallback& callback, ReadMode mode)
{
    return readPipe(m_standardError, kErrorReports, callback, mode);
}

int32_t OSXProcess::readPipe(InboundPipe& pipe, const PipeReports& reports, INativeProcessDataCallback& callback,
                             ReadMode mode)
{
    if (isStopped())
        return 0;
    int32_t result = 0;
    DataInputBuffer* buffer = pipe.buffer();
    if (!pipe.hasReadError() && !pipe.isClosed() && buffer) {
        const uint32_t before = buffer->bytesAvailable();
        const int64_t got = mode == ReadMode::Once ? pipe.readOnce() : pipe.readAll();
        // A failed read reports its failure below, not a count.
        if (got > 0) {
            (callback.*reports.data)(uint32_t(before + got));
            result = 1;
        }
        if (isStopped())
            return result;
    }
    if (pipe.hasReadError())
        (callback.*reports.readFailed)();
    else if (pipe.isClosed())
        (callback.*reports.closed)();
    return result;
}

void OSXProcess::drain(INativeProcessDataCallback& callback)
{
    while (!isExitRequested() && readOutput(callback, ReadMode::Drain) != 0) {
    }
    while (!isExitRequested() && readError(callback, ReadMode::Drain) != 0) {
    }
}

} // namespace ovrik
