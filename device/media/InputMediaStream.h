// The native half of vello.media.InputMediaStream, the IDataInput through which a script
// reads the bytes of a picked or photographed image its MediaPromise hands out.
//
// - InputMediaStreamObject, the script object: the natives with their argument checks,
//   the byte order and object encoding it copies into its stream. One made by script
//   never gets a stream: open and close do nothing and every read raises IOError 2029.
// - InputMediaStream, the native stream behind it (bindInputMediaStream): a client of the
//   player's message queue over an owned PlatformMediaStream. `open` starts a worker that
//   loads the platform data and then moves a mark of loaded bytes in steps of 8,192
//   bytes; reads are allowed up to the mark. Each step goes to the main thread as one
//   queued notification, which reports "progress", "complete", "close" or "ioError" on
//   the object; the worker takes no next step before the last one was handled. The
//   stream holds its object only while something under way will report to it.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "device/media/PlatformMediaStream.h"

#include "player/host/ASyncManager.h"

#include "memory/Condition.h"
#include "memory/GCRoot.h"
#include "memory/Monitor.h"
#include "memory/TSafeThread.h"
#include "memory/WriteBarrier.h"
#include "vm/builtins/DataIO.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <memory>

namespace Gelmo {
class GCWeakRef;
}

namespace ovrik {

class ByteArrayObject;
class InputMediaStream;
class InputMediaStreamObject;

class InputMediaStreamClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class InputMediaStreamObject : public EventDispatcherObject {
public:
    InputMediaStreamObject(VTable* vtable, ScriptObject* delegate);
    // Closes the stream and lets it go; the queue deletes it once its worker has ended.
    ~InputMediaStreamObject() override;

    // --- Natives ---

    void open();
    void close();
    uint32_t get_objectEncoding() const { return m_objectEncoding; }
    // ArgumentError 2008 for other values than 0 and 3.
    void set_objectEncoding(uint32_t version);
    String* get_endian() const;
    // TypeError 2007 for null, ArgumentError 2008 for another text than "bigEndian" and
    // "littleEndian".
    void set_endian(String* type);
    uint32_t get_bytesAvailable();

    // Each raises IOError 2029 before the data is loaded and EOFError 2030 when fewer
    // bytes are loaded than it needs, the read position kept.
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

    InputMediaStream* stream() const { return m_stream; }

private:
    friend InputMediaStream* bindInputMediaStream(InputMediaStreamObject* object,
                                                 std::unique_ptr<PlatformMediaStream> platformStream);
    friend class InputMediaStream;

    // The stream when its data is loaded, else IOError 2029.
    InputMediaStream& checkOpen();
    // The stream takes the object's settings.
    void copySettings();

    InputMediaStream* m_stream = nullptr;
    int32_t m_endian = 0;
    uint32_t m_objectEncoding = DataIOBase::kAmf3;
};

// Makes the native stream of `object` (which has none) over `platformStream`, closed, and
// stores it in the object. Main thread.
InputMediaStream* bindInputMediaStream(InputMediaStreamObject* object,
                                       std::unique_ptr<PlatformMediaStream> platformStream);

class InputMediaStream final : public vello::NetworkASync, public DataInput {
public:
    // The worker's step of loaded bytes.
    static constexpr uint32_t kStepBytes = 8192;
    // Unanswered passes the worker makes before it sleeps until the main thread answers.
    static constexpr uint32_t kSpinPasses = 3;

    InputMediaStream(vello::CorePlayer* player, InputMediaStreamObject* owner);
    ~InputMediaStream() override;

    // Takes `platformStream`; the total is its size now (0 when not loaded yet).
    void setPlatformStream(std::unique_ptr<PlatformMediaStream> platformStream);

    // Bytes loaded and not yet read.
    uint32_t available() const override;
    // `count` bytes at the read position, or EOFError 2030 with the position kept.
    void read(void* destination, uint32_t count) override;
    Toplevel* toplevel() const override { return m_roots.toplevel; }

    // Whether the platform data is loaded.
    bool isLoaded();
    // Starts (or restarts) the steps; nothing when open, or after a failure.
    void open();
    // Asks the worker to stop; it answers with "close".
    void close();
    // Whether the worker thread runs now.
    bool workerRunning() const { return m_thread.isRunning(); }

    // The queue closing the stream, or the globals closing every client, detach it from
    // its object and stop the worker.
    vello::ASyncCloseTarget* closeTarget() override { return &m_closeTarget; }
    void shutdownNotice() override { detachFromOwner(); }
    // A shutdown waiting for the worker asks it to stop.
    void abortWork() override
    {
        Gelmo::CriticalSectionGuard guard(m_monitor);
        m_monitor.stopRequested = true;
        m_monitor.condition.broadcast(m_monitor);
    }

    struct NotifyMessage final : vello::NetworkASyncMessage<NotifyMessage, InputMediaStream> {};
    void handleMessage(NotifyMessage&) { onNotify(); }

private:
    friend class InputMediaStreamObject;

    struct State {
        bool stopRequested = false;
        bool opening = false;
        bool notifyPosted = false;
        bool workerWaiting = false;
        // A worker runs its passes (set at its start, cleared as it ends).
        bool workerActive = false;
        bool progressPending = false;
        bool closedPending = false;
        bool completePending = false;
        bool errorPending = false;
        uint32_t bytesLoaded = 0;
        uint32_t readPosition = 0;
        Gelmo::Condition condition;
    };

    // Traced: the toplevel and the weak reference to the owner are collected blocks.
    struct Roots {
        Toplevel* toplevel = nullptr;
        Gelmo::GCWeakRef* ownerRef = nullptr;
    };

    class CloseTarget final : public vello::ASyncCloseTarget {
    public:
        explicit CloseTarget(InputMediaStream& stream)
            : m_stream(stream)
        {
        }
        void close() override { m_stream.detachFromOwner(); }
        void playerGone(int) override {}

    private:
        InputMediaStream& m_stream;
    };

    InputMediaStreamObject* owner() const;
    // Main thread, under the monitor: holds the owner exactly while something under way
    // will report to it.
    void updateOwnerHold();
    // Under the monitor: true when a notification is to be posted (one queued at a time).
    bool markNotify();
    // After the monitor is left: posts the notification marked.
    void postNotify();
    static void threadEntry(void* argument);
    void runWorker();
    void onNotify();
    // The object goes (its destructor) or the queue let the stream go: no more reports.
    void ownerGone();
    void detachFromOwner();

    Roots m_roots;
    Gelmo::GCRoot m_root;
    Gelmo::RCPtr<InputMediaStreamObject> m_ownerHold;
    std::unique_ptr<PlatformMediaStream> m_platformStream;
    mutable Gelmo::Monitor<State> m_monitor;
    // Under the monitor.
    uint32_t m_totalBytes = 0;
    // Main thread: not open.
    bool m_closed = true;
    // Main thread: the load failed; the stream reports nothing more.
    bool m_failed = false;
    // Main thread: the object let the stream go, or the stream was let go by the queue.
    bool m_detached = false;
    CloseTarget m_closeTarget{*this};
    Gelmo::TSafeThread m_thread{0};
};

inline bool InputMediaStreamObject::readBoolean()
{
    return checkOpen().readBoolean();
}

inline int32_t InputMediaStreamObject::readByte()
{
    return checkOpen().readByte();
}

inline uint32_t InputMediaStreamObject::readUnsignedByte()
{
    return checkOpen().readUnsignedByte();
}

inline int32_t InputMediaStreamObject::readShort()
{
    return checkOpen().readShort();
}

inline uint32_t InputMediaStreamObject::readUnsignedShort()
{
    return checkOpen().readUnsignedShort();
}

inline int32_t InputMediaStreamObject::readInt()
{
    return checkOpen().readInt();
}

inline uint32_t InputMediaStreamObject::readUnsignedInt()
{
    return checkOpen().readUnsignedInt();
}

inline double InputMediaStreamObject::readFloat()
{
    return checkOpen().readFloat();
}

inline double InputMediaStreamObject::readDouble()
{
    return checkOpen().readDouble();
}

} // namespace ovrik
