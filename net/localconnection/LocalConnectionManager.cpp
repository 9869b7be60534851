#include "net/localconnection/LocalConnectionManager.h"

#include "memory/GC.h"
#include "memory/ZeroCountTable.h"
#include "memory/RuntimeClocks.h"
#include "net/localconnection/OsXLocalConnectionManager.h"
#include "player/host/CorePlayer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vello {

namespace {

bool equalNamesIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// What a manager asks of the player that owns it.
class PlayerLocalConnectionHost final : public LocalConnectionHost {
public:
    explicit PlayerLocalConnectionHost(CorePlayer& player) : m_player(player) {}
    void reapZeroCountTable() override { m_player.gc()->zeroCountTable().reap(); }
    void collectFully() override { m_player.gc()->collect(); }
    void handleLocalFileFailure(const LocalFileFailure& failure) override
    {
        m_player.securityContexts().handleLocalFileFailure(failure.m_localLocation.c_str(),
                                                           failure.m_remoteName.c_str(), failure.m_receiverIsLocal != 0,
                                                           failure.m_localSwfVersion, failure.m_remoteSwfVersion);
    }
    void noteLocalConnectionActivity() override
    {
        m_player.m_pacing.m_pacer->m_lastLocalConnectionActivity.store(double(Gelmo::timerMilliseconds()),
                                                                         std::memory_order_release);
    }

private:
    CorePlayer& m_player;
};

} // namespace

LocalConnectionManager* LocalConnectionManager::getManager(CorePlayer& player, bool perUser, bool create)
{
    std::unique_ptr<LocalConnectionService>& held =
        perUser ? player.m_services.m_localConnections2 : player.m_services.m_localConnections;
    if (!held && create)
        held = std::make_unique<OsXLocalConnectionManager>(std::make_unique<PlayerLocalConnectionHost>(player), perUser);
    return static_cast<LocalConnectionManager*>(static_cast<OsXLocalConnectionManager*>(held.get()));
}

LocalConnectionManager::~LocalConnectionManager()
{
    while (m_queueHead)
        popMessage();
    // A long chain is unlinked one by one rather than by a chain of destructors.
    while (m_connections)
        m_connections = std::move(m_connections->m_next);
}

bool LocalConnectionManager::isRegistered(const void* scriptObject) const
{
    for (const LocalConnection* c = m_connections.get(); c; c = c->m_next.get()) {
        if (c->getScriptObject() == scriptObject)
            return true;
    }
    return false;
}

bool LocalConnectionManager::addConnection(std::unique_ptr<LocalConnection> connection)
{
    if (isRegistered(connection->getScriptObject()))
        return false;
    if (!lock())
        return true; // no mailbox: nothing to register in
    auto add = [&] {
        return addListener(connection->getName(), connection->m_sandboxType, connection->securitySandboxType(),
                           connection->getVersionChar());
    };
    bool added = add();
    // The name may be held by a listener that is garbage not yet destroyed.
    if (!added) {
        m_host.reapZeroCountTable();
        purgeDeadConnections();
        added = add();
    }
    if (!added) {
        m_host.collectFully();
        purgeDeadConnections();
        added = add();
    }
    if (added) {
        connection->m_next = std::move(m_connections);
        m_connections = std::move(connection);
    }
    unlock();
    return added;
}

bool LocalConnectionManager::removeConnection(const void* scriptObject)
{
    std::unique_ptr<LocalConnection>* link = &m_connections;
    while (*link && (*link)->getScriptObject() != scriptObject)
        link = &(*link)->m_next;
    if (!*link)
        return false;
    std::unique_ptr<LocalConnection> removed = std::move(*link);
    *link = std::move(removed->m_next);
    if (!lock())
        return false;
    const bool result = removeListener(removed->getName(), removed->m_sandboxType);
    unlock();
    return result;
}

void LocalConnectionManager::removeAllConnections()
{
    const bool locked = lock() != 0;
    while (m_connections) {
        std::unique_ptr<LocalConnection> removed = std::move(m_connections);
        m_connections = std::move(removed->m_next);
        if (locked)
            removeListener(removed->getName(), removed->m_sandboxType);
    }
    if (locked)
        unlock();
}

void LocalConnectionManager::purgeDeadConnections()
{
    std::unique_ptr<LocalConnection>* link = &m_connections;
    while (*link) {
        if ((*link)->getScriptObject()) {
            link = &(*link)->m_next;
            continue;
        }
        std::unique_ptr<LocalConnection> dead = std::move(*link);
        *link = std::move(dead->m_next);
        removeListener(dead->getName(), dead->m_sandboxType);
    }
}

bool LocalConnectionManager::queueMessage(std::unique_ptr<MsgQueueItem> item)
{
    if (item->getLength() > LcdLayout::kBodySize)
        return false;
    MsgQueueItem* const tail = item.get();
    if (m_queueTail)
        m_queueTail->m_next = std::move(item);
    else
        m_queueHead = std::move(item);
    m_queueTail = tail;
    return true;
}

void LocalConnectionManager::popMessage()
{
    std::unique_ptr<MsgQueueItem> head = std::move(m_queueHead);
    m_queueHead = std::move(head->m_next);
    if (!m_queueHead)
        m_queueTail = nullptr;
}

int LocalConnectionManager::getListenerVersionLocked(const char* name, int sandboxType)
{
    if (!lock())
        return 0;
    const int version = getListenerVersion(name, sandboxType);
    unlock();
    return version;
}

void LocalConnectionManager::expireStaleLocked()
{
    if (!lock())
        return;
    expireStaleMessage();
    unlock();
}

bool LocalConnectionManager::sendNext()
{
    if (!m_queueHead || !lock())
        return false;
    MsgQueueItem& item = *m_queueHead;
    const LcdPostResult result = postMessage(item.getBody(), item.getLength(), item.m_senderSwfVersion,
                                             item.m_version, item.m_senderSandbox);
    unlock();
    if (result == LcdPostResult::Busy)
        return true;
    item.dispatchStatus(result == LcdPostResult::Status);
    popMessage();
    return true;
}

LocalConnection* LocalConnectionManager::findConnection(const char* name) const
{
    for (LocalConnection* c = m_connections.get(); c; c = c->m_next.get()) {
        if (equalNamesIgnoringCase(c->getName(), name))
            return c;
    }
    return nullptr;
}

void LocalConnectionManager::service()
{
    if ((!m_connections && !m_queueHead) || !lock())
        return;
    purgeDeadConnections();
    expireStaleLocked();

    std::vector<uint8_t> received;
    LocalConnection* receiver = nullptr;
    char target[1024];
    if (getMessageTarget(target, sizeof target)) {
        const uint8_t* body = nullptr;
        size_t length = 0;
        if ((receiver = findConnection(target)) && peekMessage(body, length)) {
            received.assign(body, body + std::min(length, LcdLayout::kBodySize));
            clearMessage();
        } else {
            receiver = nullptr;
        }
    }
    // Script code runs outside the lock.
    unlock();

    LocalFileFailure failure;
    if (receiver)
        receiver->deliver(received.data(), received.size(), failure);
    const bool sent = sendNext();
    if (failure.m_pending)
        m_host.handleLocalFileFailure(failure);
    if (receiver || sent)
        m_host.noteLocalConnectionActivity();
}

} // namespace vello
