// The platform process: three pipes whose other sides a task takes, the task that runs
// the program, a wake-up pipe and the reader loop that moves output into the buffers.
//
// The reader loop waits on the output and error pipes whose buffers have room and on the
// wake-up pipe, which is written when a read on the main thread freed room, when the
// process is stopped and when the task ends. The task clears its running flag before it
// wakes the loop, so a loop woken by the task's end always sees it ended.
//
// Threads: the main thread starts, asks to exit, stops and deletes; the reader thread
// runs `readLoop`; the background-work thread writes standard input; the task's thread
// reports the task's end. The monitor guards the wake-up pipe, the task and the clean-up.
#pragma once

#include "api/desktop/process/DataInputBuffer.h"
#include "api/desktop/process/NativeProcessCore.h"

#include "memory/Monitor.h"
#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovrik {

class OSXProcess;
class OSXProcessExitResponder;

// A launch that could not be made, with the reason a failed start reports.
class TaskLaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What runs a process: the launcher's property set, the launch and the end.
class OSXTask {
public:
    virtual ~OSXTask() = default;

    virtual void setLaunchPath(std::string utf8) = 0;
    virtual void setArguments(std::vector<std::string> utf8) = 0;
    virtual void setCurrentDirectoryPath(std::string utf8) = 0;
    // The task's side of each pipe; the task owns the descriptor from now on.
    virtual void setStandardOutput(int descriptor) = 0;
    virtual void setStandardError(int descriptor) = 0;
    virtual void setStandardInput(int descriptor) = 0;
    // Told once the task has ended (on the task's thread).
    virtual void setExitObserver(std::shared_ptr<OSXProcessExitResponder> observer) = 0;

    // Starts the task; TaskLaunchError when it cannot.
    virtual void launch() = 0;
    // From a successful launch until the task has ended.
    virtual bool isRunning() const = 0;
    virtual void terminate() = 0;
    virtual void interrupt() = 0;
    // The status the task ended with.
    virtual int32_t terminationStatus() const = 0;
};

// Turns the end of the task it watches into a wake-up of its process, until the process
// detaches it.
class OSXProcessExitResponder {
public:
    OSXProcessExitResponder(OSXProcess* process, const OSXTask* task)
        : m_process(process)
        , m_task(task)
    {
    }

    void exited(const OSXTask& task);
    // The process is going: nothing is woken any more.
    void detach();

private:
    platform::Mutex m_lock;
    OSXProcess* m_process;
    const OSXTask* m_task;
};

// One side of a pipe. The descriptor is closed once no write uses it any more, so a
// close from another thread never lets a write reach a descriptor that was reused.
class OSXPipe {
public:
    enum class Side : uint8_t { Reading, Writing };

    explicit OSXPipe(Side side)
        : m_side(side)
    {
    }
    virtual ~OSXPipe() { closePipe(); }

    OSXPipe(const OSXPipe&) = delete;
    OSXPipe& operator=(const OSXPipe&) = delete;

    // Makes a new pipe (a previous one is closed): this side stays here, the other
    // side's descriptor is answered for the task. TaskLaunchError when none can be made.
    int open();
    void closePipe();
    bool pipeClosed() const;
    // This side's descriptor, -1 when closed; for the reader thread, which alone closes
    // an inbound pipe while the loop runs.
    int descriptor() const;

protected:
    // Takes the descriptor for a write; false when closed. Every successful use ends in
    // `endUse`.
    bool beginUse(int& descriptor);
    void endUse();

private:
    const Side m_side;
    mutable platform::Mutex m_lock;
    int m_descriptor = -1;
    // A close that found a write under way leaves the closing of this descriptor to it.
    int m_deferredClose = -1;
    uint32_t m_users = 0;
};

class OSXProcess : public NativeProcessCore, public IBytesAvailableListener {
public:
    class InboundPipe final : public OSXPipe, public IInboundPipe {
    public:
        InboundPipe()
            : OSXPipe(Side::Reading)
        {
        }

        bool isClosed() const override { return pipeClosed(); }
        void close() override;
        void setBuffer(DataInputBuffer* buffer) override;
        DataInputBuffer* buffer() const { return m_buffer.load(std::memory_order_acquire); }

        // The reader thread's reads: one `read` into the buffer's free region, or every
        // byte until the end of the pipe, grown onto the buffer.
        int32_t readOnce();
        int64_t readAll();
        bool hasReadError() const { return m_readError; }

    private:
        std::atomic<DataInputBuffer*> m_buffer{nullptr};
        // Read by the reader thread only.
        bool m_readError = false;
    };

    class OutboundPipe final : public OSXPipe, public IOutboundPipe {
    public:
        OutboundPipe()
            : OSXPipe(Side::Writing)
        {
        }

        void close() override { closePipe(); }
        bool isClosed() const override { return pipeClosed(); }
        bool write(const uint8_t* bytes, uint32_t length) override;
    };

    OSXProcess();
    ~OSXProcess() override;

    OSXProcess(const OSXProcess&) = delete;
    OSXProcess& operator=(const OSXProcess&) = delete;

    bool start(const vello::VelloFileString& executable, std::span<String* const> arguments,
               const vello::VelloFileString& workingDirectory) override;
    bool isRunning() const override { return m_launched.load(std::memory_order_acquire); }
    void stop() override;
    bool isStopped() const override { return m_stopped.load(std::memory_order_acquire); }
    const char* errorText() const override { return m_errorText.c_str(); }
    void exit(bool force) override;
    void readLoop(INativeProcessDataCallback& callback) override;
    IInboundPipe& standardErrorPipe() override { return m_standardError; }
    IInboundPipe& standardOutputPipe() override { return m_standardOutput; }
    IOutboundPipe& standardInputPipe() override { return m_standardInput; }
    bool isExitRequested() const override { return m_exitRequested.load(std::memory_order_acquire); }

    // Room was made in a buffer: the loop may wait on its pipe again.
    void spaceAvailable(uint32_t bytes) override;
    // A new task, owned by the caller.
    virtual std::shared_ptr<OSXTask> createTask() = 0;

    // Writes the wake-up byte while the wake-up pipe is open.
    void wake();
    bool isTask(const OSXTask* task) const;

private:
    enum class ReadMode : uint8_t { Once, Drain };

    struct WakeState {
        // Read end, write end; -1 for none.
        int m_wakeupPipe[2] = {-1, -1};
        std::shared_ptr<OSXTask> m_task;
    };

    // The reports of one output pipe.
    struct PipeReports {
        void (INativeProcessDataCallback::*data)(uint32_t);
        void (INativeProcessDataCallback::*closed)();
        void (INativeProcessDataCallback::*readFailed)();
    };
    static const PipeReports kOutputReports;
    static const PipeReports kErrorReports;

    void launch(const vello::VelloFileString& executable, std::span<String* const> arguments,
                const vello::VelloFileString& workingDirectory);
    void cleanup();
    std::shared_ptr<OSXTask> task() const;
    int wakeupReadEnd() const;
    // One wait and what it found ready; false when there is nothing left to wait on.
    bool waitAndRead(INativeProcessDataCallback& callback);
    // Asks the task whether it still runs; reports the end of one that ended by itself.
    void checkTask(INativeProcessDataCallback& callback);
    int32_t readOutput(INativeProcessDataCallback& callback, ReadMode mode);
    int32_t readError(INativeProcessDataCallback& callback, ReadMode mode);
    int32_t readPipe(InboundPipe& pipe, const PipeReports& reports, INativeProcessDataCallback& callback,
                     ReadMode mode);
    void drain(INativeProcessDataCallback& callback);

    std::shared_ptr<OSXProcessExitResponder> m_exitResponder;
    mutable Gelmo::Monitor<WakeState> m_monitor;
    InboundPipe m_standardOutput;
    InboundPipe m_standardError;
    OutboundPipe m_standardInput;
    std::atomic<bool> m_launched{false};
    std::atomic<bool> m_exitRequested{false};
    std::atomic<bool> m_stopped{false};
    std::string m_errorText;
};

} // namespace ovrik
