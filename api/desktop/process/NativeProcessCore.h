// One run of a native process as the script side sees it: start, the exit request, the
// stop that ends the reader without a report, the reader loop, and the three pipes. The
// pipes' interfaces and the reports the reader loop makes sit here too.
//
// Everything but `readLoop` runs on the main thread; `readLoop` runs on the reader thread
// of the process's handler and reports through INativeProcessDataCallback.
#pragma once

#include <cstdint>
#include <span>

namespace vello {
class VelloFileString;
}

namespace ovrik {

class DataInputBuffer;
class String;

// What the reader loop reports, each on the reader thread, in this order of operations.
class INativeProcessDataCallback {
public:
    // `bytes`: what the pipe's buffer holds now.
    virtual void outputData(uint32_t bytes) = 0;
    virtual void outputClosed() = 0;
    virtual void outputReadFailed() = 0;
    virtual void errorData(uint32_t bytes) = 0;
    virtual void errorReadFailed() = 0;
    virtual void errorClosed() = 0;
    // The process ended by itself with this status.
    virtual void exitStatus(double status) = 0;

protected:
    ~INativeProcessDataCallback() = default;
};

// The reading side of a process's output or error pipe.
class IInboundPipe {
public:
    virtual ~IInboundPipe() = default;
    virtual bool isClosed() const = 0;
    // Closes the pipe and detaches its buffer.
    virtual void close() = 0;
    // The buffer the reader loop fills (null: none); the buffer it replaces loses its
    // listener.
    virtual void setBuffer(DataInputBuffer* buffer) = 0;
};

// The writing side of a process's input pipe.
class IOutboundPipe {
public:
    virtual ~IOutboundPipe() = default;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
    // Every byte, or false (the pipe is closed, or the process no longer reads it).
    virtual bool write(const uint8_t* bytes, uint32_t length) = 0;
};

class NativeProcessCore {
public:
    virtual ~NativeProcessCore() = default;

    // Launches `executable` with `arguments` (the program sees them after its own path)
    // in `workingDirectory` (empty: the runtime's). False when the process is running or
    // exiting, or when the launch failed; then `errorText` says why.
    virtual bool start(const vello::VelloFileString& executable, std::span<String* const> arguments,
                       const vello::VelloFileString& workingDirectory) = 0;
    virtual bool isRunning() const = 0;
    // Detaches the buffers and ends the reader loop at once; no exit is reported.
    virtual void stop() = 0;
    virtual bool isStopped() const = 0;
    // UTF-8; empty unless a launch failed.
    virtual const char* errorText() const = 0;
    // Asks the process to end: terminate when `force`, else interrupt. Only the first
    // request of a launched process counts.
    virtual void exit(bool force) = 0;
    // The reader thread's body: returns when the run is over.
    virtual void readLoop(INativeProcessDataCallback& callback) = 0;
    virtual IInboundPipe& standardErrorPipe() = 0;
    virtual IInboundPipe& standardOutputPipe() = 0;
    virtual IOutboundPipe& standardInputPipe() = 0;
    virtual bool isExitRequested() const = 0;
};

} // namespace ovrik
