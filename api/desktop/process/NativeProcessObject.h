// The script side of native processes: vello.desktop.NativeProcess's native object with
// its class, the handler that runs one process's reader loop on a thread of its own and
// turns its reports into messages for the main thread, the three pipe objects behind
// `standardOutput`, `standardError` and `standardInput`, and the background write that
// carries each write to standard input to the worker thread.
//
// Threads: every member of the script objects runs on the main thread. The reader
// thread only posts messages and stores the exit status in the handler; the worker
// thread of a background write only touches its own copy of the bytes and the core's
// input pipe. Both keep the process object alive through a counted reference but never
// touch it.
#pragma once

#include "api/desktop/process/DataInputBuffer.h"
#include "api/desktop/process/NativeProcessCore.h"
#include "api/events/EventDispatcherObject.h"

#include "player/core/BackgroundWork.h"
#include "player/host/ASyncManager.h"

#include "memory/GCRoot.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"
#include "memory/WriteBarrier.h"
#include "vm/builtins/DataIO.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <memory>

namespace ovrik {

class ByteArray;
class ByteArrayObject;
class FileObject;
class InboundPipeObject;
class NativeProcessObject;
class ObjectVectorObject;
class OutboundPipeObject;

class NativeProcessClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // Whether a task handler runs the file at its canonical path.
    bool isValidExecutable(FileObject* file);
};

class NativeProcessObject : public EventDispatcherObject {
public:
    NativeProcessObject(VTable* vtable, ScriptObject* delegate);
    // A running process is stopped (no exit event) and its reader waited for.
    ~NativeProcessObject() override;

    // --- Natives ---

    bool get_running() const { return m_running; }
    ScriptObject* get_standardOutput();
    ScriptObject* get_standardError();
    ScriptObject* get_standardInput();
    void closeInput();
    void exit(bool force);
    // Error 3219 with the platform's reason when the start fails; TypeError 2007 "arg"
    // for a null argument.
    void internalStart(String* executable, ScriptObject* arguments, String* workingDirectory);

    // --- For the handler and the pipes ---

    InboundPipeObject* standardOutput();
    InboundPipeObject* standardError();
    OutboundPipeObject* standardInput();
    NativeProcessCore* processCore() const { return m_core.get(); }
    const std::shared_ptr<NativeProcessCore>& sharedCore() const { return m_core; }
    // The client id of the running process's handler; -1 for none.
    int32_t handlerId() const { return m_handlerId; }

    // The handler's shutdown: the core ends its loop without a report; the handler closes.
    void stop();
    // Until the reader body has finished (at once when there is no handler).
    void waitForReader();
    // The exit message: standard input closed, the pipes unlinked, the core gone, then
    // the exit event (with the code when one was reported).
    void onExit(double exitCode, bool hasExitCode);
    // The pipe data event when someone listens, else the pipe's output is dropped.
    void dispatchPipeData(String* type, InboundPipeObject* pipe, uint32_t bytes);
    // An event of the class `classIndex` whose type is that class's public static
    // property `typeName`, dispatched here.
    void dispatchByTypeName(uint32_t classIndex, const char* typeName);

    // Standard input: the write goes to the worker thread, or fails at once when the
    // input is already closed.
    void writeToInput(const uint8_t* bytes, uint32_t length);
    void dispatchInputProgress(uint32_t bytes);
    void dispatchInputIOError();

private:
    void setPipeCores(const std::shared_ptr<NativeProcessCore>& core);

    // Shared with the reader and the background writes, which may still use it after
    // this object let it go.
    std::shared_ptr<NativeProcessCore> m_core;
    int32_t m_handlerId = -1;
    bool m_running = false;
    Gelmo::WriteBarrierRC<InboundPipeObject> m_standardError;
    Gelmo::WriteBarrierRC<OutboundPipeObject> m_standardInput;
    Gelmo::WriteBarrierRC<InboundPipeObject> m_standardOutput;
};

// One run's bridge to the main thread: a message client of the player's queue that owns
// the reader thread. The reader clears `idle` for its run (the queue keeps a busy client)
// and sets it back as it ends; the queue deletes the handler once it is also closed.
class NativeProcessASyncHandler final : public vello::NetworkASync,
                                        public INativeProcessDataCallback,
                                        public Gelmo::GCRoot {
public:
    static constexpr int32_t kOutputPipe = 1;
    static constexpr int32_t kErrorPipe = 2;

    struct PipeDataMessage final : vello::NetworkASyncMessage<PipeDataMessage, NativeProcessASyncHandler> {
        explicit PipeDataMessage(int32_t which) : pipe(which) {}
        int32_t pipe;
    };
    struct PipeCloseMessage final : vello::NetworkASyncMessage<PipeCloseMessage, NativeProcessASyncHandler> {
        explicit PipeCloseMessage(int32_t which) : pipe(which) {}
        int32_t pipe;
    };
    struct PipeErrorMessage final : vello::NetworkASyncMessage<PipeErrorMessage, NativeProcessASyncHandler> {
        explicit PipeErrorMessage(int32_t which) : pipe(which) {}
        int32_t pipe;
    };
    struct ExitMessage final : vello::NetworkASyncMessage<ExitMessage, NativeProcessASyncHandler> {
        ExitMessage(double code, bool has) : exitCode(code), hasExitCode(has) {}
        double exitCode;
        bool hasExitCode;
    };

    NativeProcessASyncHandler(vello::CorePlayer* player, NativeProcessObject* process);
    ~NativeProcessASyncHandler() override;

    // Marks the handler busy and starts the reader thread.
    bool startReader();
    Gelmo::TThreadWait& readerDone() { return *m_readerDone; }

    // The queue's shutdown of the player's clients: the process stops.
    void abortWork() override { shutdown(); }
    void shutdown();
    vello::ASyncCloseTarget* closeTarget() override { return nullptr; }

    // --- The reader loop's reports (reader thread) ---
    void outputData(uint32_t) override { post(new PipeDataMessage(kOutputPipe)); }
    void outputClosed() override { post(new PipeCloseMessage(kOutputPipe)); }
    void outputReadFailed() override { post(new PipeErrorMessage(kOutputPipe)); }
    void errorData(uint32_t) override { post(new PipeDataMessage(kErrorPipe)); }
    void errorReadFailed() override { post(new PipeErrorMessage(kErrorPipe)); }
    void errorClosed() override { post(new PipeCloseMessage(kErrorPipe)); }
    void exitStatus(double status) override
    {
        m_exitCode = status;
        m_hasExitCode = true;
    }

    // --- Deliveries (main thread) ---
    void handleMessage(PipeDataMessage& message);
    void handleMessage(PipeCloseMessage& message);
    void handleMessage(PipeErrorMessage& message);
    void handleMessage(ExitMessage& message);

private:
    static void readerMain(void* handler);
    void post(vello::NetworkASyncMessageImpl* message) { postMessage(message); }

    Gelmo::TSafeThread m_readerThread{0};
    std::unique_ptr<Gelmo::TThreadWait> m_readerDone;
    double m_exitCode = 0;
    bool m_hasExitCode = false;
    // The core the reader runs, taken at the start: the reader never reads the process
    // object.
    std::shared_ptr<NativeProcessCore> m_core;
    Gelmo::RCPtr<NativeProcessObject> m_processObject;
};

// --- The pipes ---

class InboundPipeClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class InboundPipeObject : public ScriptObject {
public:
    InboundPipeObject(VTable* vtable, ScriptObject* delegate);
    ~InboundPipeObject() override;

    // The running core, or none. Not owned: a pipe the script keeps may outlive it.
    void setCore(const std::shared_ptr<NativeProcessCore>& core) { m_core = core; }
    DataInputBuffer& buffer() { return *m_inputBuffer; }

    // --- Natives ---
    uint32_t get_bytesAvailable() const { return m_inputBuffer->bytesAvailable(); }
    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    bool readBoolean();
    int32_t readByte();
    uint32_t readUnsignedByte();
    int32_t readShort();
    uint32_t readUnsignedShort();
    int32_t readInt();
    uint32_t readUnsignedInt();
    double readFloat();
    double readDouble();
    String* readMultiByte(uint32_t length, String* charSet);
    String* readUTF();
    String* readUTFBytes(uint32_t length);
    Atom readObject();
    uint32_t get_objectEncoding() const { return m_inputBuffer->objectEncoding(); }
    void set_objectEncoding(uint32_t version);
    String* get_endian() const;
    void set_endian(String* type);

private:
    // IllegalOperationError 3212 unless bytes are buffered or the process runs.
    void checkReadable();

    std::weak_ptr<NativeProcessCore> m_core;
    std::unique_ptr<DataInputBuffer> m_inputBuffer;
};

// The byte stream of standard input: each raw write becomes one background write, but a
// whole `writeUTF` or `writeObject` is collected first and written as one.
class OutboundPipeAdapter final : public DataOutput {
public:
    OutboundPipeAdapter(Toplevel* toplevel, NativeProcessObject* process);
    ~OutboundPipeAdapter() override;

    void write(const void* source, uint32_t count) override;
    Toplevel* toplevel() const override { return m_toplevel; }

    void writeUTFBuffered(String* value);
    void writeObjectBuffered(Atom value);

private:
    template <class Body>
    void buffered(Body&& body);

    Toplevel* m_toplevel;
    NativeProcessObject* m_processObject;
    bool m_buffering = false;
    ByteArray* m_collect = nullptr;
};

class OutboundPipeClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class OutboundPipeObject : public ScriptObject {
public:
    OutboundPipeObject(VTable* vtable, ScriptObject* delegate);
    ~OutboundPipeObject() override;

    // Binds the pipe to its process (which gives it an adapter), or unbinds it (null).
    void setProcess(NativeProcessObject* process);

    // --- Natives ---
    void writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    void writeBoolean(bool value);
    void writeByte(int32_t value);
    void writeShort(int32_t value);
    void writeInt(int32_t value);
    void writeUnsignedInt(uint32_t value);
    void writeFloat(double value);
    void writeDouble(double value);
    void writeMultiByte(String* value, String* charSet);
    void writeUTF(String* value);
    void writeUTFBytes(String* value);
    void writeObject(Atom object);
    // Without an adapter (a pipe made from script) the getters answer 3 and "bigEndian"
    // and the setters check the value and keep nothing.
    uint32_t get_objectEncoding() const;
    void set_objectEncoding(uint32_t version);
    String* get_endian() const;
    void set_endian(String* type);

private:
    // IllegalOperationError 3212 unless the pipe is bound to a running process.
    OutboundPipeAdapter& checkWritable();

    Gelmo::WriteBarrierRC<NativeProcessObject> m_processObject;
    std::unique_ptr<OutboundPipeAdapter> m_adapter;
};

// One write to standard input on the background work manager's worker thread; its
// completion is the progress or error event.
class NativeProcessBackgroundWrite final : public Gelmo::GCRoot, public vello::BackgroundWork {
public:
    NativeProcessBackgroundWrite(NativeProcessObject* process, const uint8_t* bytes, uint32_t length);
    ~NativeProcessBackgroundWrite() override;

    void run(vello::BackgroundServices& services) override;
    void complete(vello::CorePlayer* player) override;

private:
    Gelmo::RCPtr<NativeProcessObject> m_processObject;
    // The core as the worker reads it, taken on the main thread.
    std::shared_ptr<NativeProcessCore> m_core;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_length;
    bool m_result = false;
};

} // namespace ovrik
