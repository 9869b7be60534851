// A player's local-connection manager of one mailbox (shared or per-user): its listening
// connections, whose names it registers in the mailbox's table, and its first-in,
// first-out queue of outgoing messages. Once a frame it takes in one message addressed to
// one of its connections, posts the oldest queued message, and tells that message's
// sender how the post went.
//
// Connections and messages are abstract so that a script engine plugs in its own; the
// player's services the manager needs (collection, the local-file report, the activity
// time the frame planner reads) come through `LocalConnectionHost`.
#pragma once

#include "net/localconnection/LcdAccessor.h"
#include "player/host/LocalConnectionService.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class CorePlayer;

// Filled by a delivery that the sandbox rules refuse across the local-file boundary; the
// manager reports it after the delivery.
struct LocalFileFailure {
    bool m_pending = false;
    std::string m_localLocation;
    std::string m_remoteName;
    uint8_t m_receiverIsLocal = 0;
    int m_localSwfVersion = 0;
    int m_remoteSwfVersion = 0;
};

// One listening connection.
class LocalConnection {
public:
    explicit LocalConnection(int sandboxType) : m_sandboxType(sandboxType) {}
    virtual ~LocalConnection() = default;
    // The listening script object; null once it has been collected.
    virtual const void* getScriptObject() const = 0;
    virtual const char* getName() const = 0;
    virtual char getVersionChar() const = 0;
    virtual void deliver(const uint8_t* body, size_t length, LocalFileFailure& failure) = 0;
    // The sandbox type of the listening object's movie's security context.
    virtual int securitySandboxType() const = 0;

    int m_sandboxType = 0;
    std::unique_ptr<LocalConnection> m_next;
};

// One queued message.
class MsgQueueItem {
public:
    virtual ~MsgQueueItem() = default;
    virtual const void* getScriptObject() const = 0;
    virtual size_t getLength() const = 0;
    virtual const uint8_t* getBody() const = 0;
    // Tells the sender "status" (delivered) or "error".
    virtual void dispatchStatus(bool delivered) = 0;

    // The listener version seen when the message was queued (0: no listener then), and
    // the SWF version and sandbox type of the sender's movie.
    int m_version = 0;
    int m_senderSwfVersion = 0;
    int m_senderSandbox = 0;
    std::unique_ptr<MsgQueueItem> m_next;
};

// What a manager asks of its player.
class LocalConnectionHost {
public:
    virtual ~LocalConnectionHost() = default;
    // Frees garbage whose count fell to zero (a collected listener may still hold a name).
    virtual void reapZeroCountTable() = 0;
    virtual void collectFully() = 0;
    virtual void handleLocalFileFailure(const LocalFileFailure& failure) = 0;
    // A message was taken in or posted this frame.
    virtual void noteLocalConnectionActivity() = 0;
};

class LocalConnectionManager : public LocalConnectionService, public virtual ILcdAccessor {
public:
    explicit LocalConnectionManager(LocalConnectionHost& host) : m_host(host) {}
    // A manager that owns its host (the player's, made by `getManager`).
    explicit LocalConnectionManager(std::unique_ptr<LocalConnectionHost> host)
        : m_ownedHost(std::move(host)), m_host(*m_ownedHost)
    {
    }
    ~LocalConnectionManager() override;

    // The player's manager of the kind; made (and kept by the player) when there is none
    // and `create` is set, else null.
    static LocalConnectionManager* getManager(CorePlayer& player, bool perUser, bool create);

    bool addConnection(std::unique_ptr<LocalConnection> connection);
    bool removeConnection(const void* scriptObject);
    void removeAllConnections();
    // Queues a message; false (and nothing queued) when it is larger than the slot.
    bool queueMessage(std::unique_ptr<MsgQueueItem> item);
    int getListenerVersionLocked(const char* name, int sandboxType);
    void expireStaleLocked();
    bool sendNext();
    void service() override;

    bool hasConnections() const override { return m_connections != nullptr; }
    bool hasQueuedMessages() const override { return m_queueHead != nullptr; }

    // Drops the connections whose script object has gone, with their entries; called
    // with the lock held.
    void purgeDeadConnections();

private:
    void popMessage();
    LocalConnection* findConnection(const char* name) const;
    bool isRegistered(const void* scriptObject) const;

    std::unique_ptr<LocalConnectionHost> m_ownedHost;
    LocalConnectionHost& m_host;
    std::unique_ptr<LocalConnection> m_connections;
    std::unique_ptr<MsgQueueItem> m_queueHead;
    MsgQueueItem* m_queueTail = nullptr;
};

} // namespace vello
