// The native half of vello.net.Socket: a TCP client socket for raw bytes that is also an
// IDataInput and IDataOutput. Three classes carry it:
//
// - SocketObject, the script object: the natives, the events a connection's notifications
//   become, and the settings (byte order, object encoding) that outlive each connection.
// - Socket, the byte stream of one connection: typed reads over the bytes received, typed
//   writes into the connection's send queue, the connect attempt and its security
//   decision. Every `connect` makes a new one; when the connection ends the object lets go
//   and every stream operation raises IOError 2002 until the next `connect`.
// - PlatformSocketImpl, the platform socket that carries the connection and owns its
//   Socket. It is a client of the player's message queue, which reclaims it (and with it
//   the Socket) once it is closed.
//
// The connect time-out (the `_timeout` variables) is compiled ActionScript
// (api/display-compiled/SocketBodies.cpp); the natives stop its timer when a connection
// resolves. Everything runs on the main thread; the notifications come from the per-tick
// poll, outside ActionScript, so each enters the player through the entry protocol.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "net/sockets/ChunkedByteQueue.h"
#include "net/sockets/PlatformSocket.h"

#include "vm/builtins/DataIO.h"
#include "vm/core/ClassClosure.h"

#include "memory/GCHiddenPointer.h"
#include "memory/WriteBarrier.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>
#include <string>

namespace vello {
class CoreGlobals;
class CorePlayer;
class ScriptPlayer;
class SecurityCallbackData;
class SecurityContext;
} // namespace vello

namespace ovrik {

class ByteArrayObject;
class PlatformSocketImpl;
class SocketObject;

// The request URL a socket's security decision is made for, "xmlsocket://host:port", and
// the host:port text of its messages.
std::string socketRequestUrl(const char* host, int32_t port);
std::string socketTargetText(const char* host, int32_t port);
// Sockets are disabled by configuration ("DisableSockets") and `host` is no entry of
// "EnableSocketsTo" (ASCII case ignored).
bool socketsDisabledFor(const vello::CoreGlobals* globals, const char* host);

// One connection's byte stream.
class Socket final : public DataInput, public DataOutput {
public:
    // Attempts: the first, a retry by host name, an address the security check supplied
    // (a failure retries by name), the last.
    static constexpr int32_t kFirstAttempt = 0;
    static constexpr int32_t kRetryByName = 1;
    static constexpr int32_t kCheckedAddress = 2;
    static constexpr int32_t kFinalAttempt = 3;

    // A stream for `owner` over a new platform socket of `player`; the platform socket owns
    // it and the message queue the platform socket.
    static Socket* create(vello::CorePlayer* player, SocketObject* owner);

    explicit Socket(SocketObject* owner);
    // Detaches.
    ~Socket() override;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    uint32_t available() const override { return m_receiveQueue.available(); }
    // EOFError 2030 when fewer than `count` bytes are queued, which stay queued.
    void read(void* destination, uint32_t count) override;
    // Into the connection's send queue; dropped once the connection is closed.
    void write(const void* source, uint32_t count) override;
    // The owner's toplevel; null once detached.
    Toplevel* toplevel() const override;

    // The owner forgets this stream (keeping its failure flag) and the connection is
    // closed without events.
    void detach();
    // Asks the security decision for `host`:`port`; the connection starts once allowed.
    void connect(const char* host, int32_t port, int32_t attempt);
    // The security decision's completion: finds the stream by its connection's client id.
    static void securityCallback(vello::SecurityCallbackData& request, int32_t allowed);
    void onSecurityDecision(vello::SecurityCallbackData& request, bool allowed);

    // The connection's notifications, each under the entry protocol.
    void onConnect(bool failed);
    void onData(bool error, const uint8_t* data, size_t length);
    void onClose();

    PlatformSocketImpl* platformSocket() const { return m_platformSocket; }
    SocketObject* owner() const { return m_owner; }
    bool failureOccurred() const { return m_failureOccurred; }
    // `didFailureOccur`: marks the stream asked.
    bool queryFailure()
    {
        m_failureQueried = true;
        return m_failureOccurred;
    }
    vello::ChunkedByteQueue& receiveQueue() { return m_receiveQueue; }
    // The platform socket's link, cut when it goes first.
    void forgetPlatformSocket() { m_platformSocket = nullptr; }

private:
    friend class PlatformSocketImpl;

    PlatformSocketImpl* m_platformSocket = nullptr;
    SocketObject* m_owner;
    vello::ChunkedByteQueue m_receiveQueue;
    int32_t m_attempt = kFirstAttempt;
    vello::PlatformSocketAddress m_lastAddress;
    bool m_failureQueried = false;
    bool m_failureOccurred = false;
    // The host and port of the decision being made.
    std::string m_host;
    int32_t m_port = 0;
};

// The connection of one stream; its notifications go to the stream.
class PlatformSocketImpl final : public vello::PlatformSocket {
public:
    PlatformSocketImpl(vello::CorePlayer* player, Socket* socket);
    // Deletes its stream.
    ~PlatformSocketImpl() override;

    // Quiet notifications are the owner's own closes and stay unreported.
    void onConnect(int failed, bool quiet) override;
    void onClose(int zero, bool quiet) override;
    void onData(int error, const uint8_t* data, size_t length) override;

    Socket* socket() const { return m_socket; }

private:
    Socket* m_socket;
};

class SocketClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::Socket_class m_slots;
};

class SocketObject : public EventDispatcherObject {
public:
    SocketObject(VTable* vtable, ScriptObject* delegate);
    // Drops the stream and lets go of the time-out's timer and event.
    ~SocketObject() override;

    // --- Natives ---

    void internalConnect(String* host, int32_t port);
    bool didFailureOccur();
    // IOError 2002 without a stream; closes without a "close" event.
    void internalClose();
    void flush();
    bool get_connected() const;
    uint32_t get_bytesAvailable() { return stream().available(); }
    uint32_t get_objectEncoding() const { return m_objectEncoding; }
    // ArgumentError 2008 "objectEncoding" for anything but 0 and 3.
    void set_objectEncoding(uint32_t version);
    String* get_endian() const;
    // TypeError 2007 "endian" for null, ArgumentError 2008 "type" for anything but
    // "bigEndian" and "littleEndian".
    void set_endian(String* type);
    // Kept as null and 0: the platform socket's addresses are not passed on.
    String* get_localAddress() const { return nullptr; }
    String* get_remoteAddress() const { return nullptr; }
    int32_t get_localPort() const { return 0; }
    int32_t get_remotePort() const { return 0; }
    // The text of error 2048 for the calling movie and host:port.
    String* internalGetSecurityErrorMessage(String* host, int32_t port);
    // Application content of the last connect: any version but null or empty needs
    // "tarmo2.0" and API version 668 or later.
    bool wasCalledByAppContent(String* version);
    void OnError() { dispatchIOError(); }

    bool readBoolean() { return stream().readBoolean(); }
    int32_t readByte() { return stream().readByte(); }
    uint32_t readUnsignedByte() { return stream().readUnsignedByte(); }
    int32_t readShort() { return stream().readShort(); }
    uint32_t readUnsignedShort() { return stream().readUnsignedShort(); }
    int32_t readInt() { return stream().readInt(); }
    uint32_t readUnsignedInt() { return stream().readUnsignedInt(); }
    double readFloat() { return stream().readFloat(); }
    double readDouble() { return stream().readDouble(); }
    String* readUTF() { return stream().readUTF(); }
    String* readUTFBytes(uint32_t length) { return stream().readUTFBytes(length); }
    Atom readObject() { return stream().readObject(); }
    // TypeError 2007 "charSet" before the stream test.
    String* readMultiByte(uint32_t length, String* charSet);
    // The stream test, then TypeError 2007 "bytes"; a length of 0 reads every byte.
    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    void writeBoolean(bool value) { stream().writeBoolean(value); }
    void writeByte(int32_t value) { stream().writeByte(value); }
    void writeShort(int32_t value) { stream().writeShort(value); }
    void writeInt(int32_t value) { stream().writeInt(value); }
    void writeUnsignedInt(uint32_t value) { stream().writeUnsignedInt(value); }
    void writeFloat(double value) { stream().writeFloat(value); }
    void writeDouble(double value) { stream().writeDouble(value); }
    void writeObject(Atom value) { stream().writeObject(value); }
    // The null tests (value, then charSet) before the stream test.
    void writeUTF(String* value);
    void writeUTFBytes(String* value);
    void writeMultiByte(String* value, String* charSet);
    // The stream test, then TypeError 2007 "bytes".
    void writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);

    // --- The connection ---

    // Replaces the stream with a new one of this object's settings and starts `attempt`.
    virtual void openConnection(const char* host, int32_t port, int32_t attempt);
    // Stops the time-out's timer, then "connect".
    virtual void dispatchConnect();
    // "socketData" with `length` bytes loaded.
    virtual void dispatchSocketData(uint32_t length);
    // "close", then the stream goes.
    virtual void dispatchClose();
    // Stops the time-out's timer, "ioError" 2031 with the host, then the stream goes.
    virtual void dispatchIOError();
    // Drops the stream: its connection closes without events.
    void detachNative();

    // The stream lets go of this object.
    void streamGone(const Socket* socket);
    Socket* socket() const { return m_socket; }
    vello::SecurityContext* securityContext() const { return m_securityContext.value(); }
    vello::ScriptPlayer* scriptPlayer() const { return m_scriptPlayer.value(); }
    // The origin URL of the last connect's caller, "" without one.
    std::string callerOriginUrl() const;
    vello::CorePlayer* player() const;

    playerglobal::slots::Socket_instance m_slots;

private:
    // The stream, or IOError 2002.
    Socket& stream();
    void stopTimeoutTimer();
    String* constant(const char* text);

    Socket* m_socket = nullptr;
    bool m_savedFailure = false;
    Gelmo::WriteBarrierRC<String> m_host;
    Gelmo::WriteBarrier<vello::SecurityContext> m_securityContext;
    Gelmo::GCHiddenPointer<vello::ScriptPlayer*> m_scriptPlayer{nullptr};
    Endian m_endian = Endian::Big;
    uint32_t m_objectEncoding = DataIOBase::kAmf3;
};

} // namespace ovrik
