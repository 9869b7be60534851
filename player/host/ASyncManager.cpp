#include "player/host/ASyncManager.h"

#include "player/movie/ScriptPlayer.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"

#include "memory/RuntimeClocks.h"
#include "platform/RunLoop.h"

#include <memory>
#include <vector>

namespace vello {

namespace {

// The drain's elapsed time, counted across the millisecond timer's wraps.
double nowMilliseconds()
{
    return double(Gelmo::timerMilliseconds64());
}

} // namespace

// ---- Clients.

NetworkASync::NetworkASync(CorePlayer* owner)
    : NetworkASync(*owner->globals()->asyncManager, owner)
{
}

NetworkASync::NetworkASync(ASyncManager& queue, CorePlayer* owner)
    : clientId(queue.newClientId())
    , player(owner)
    , manager(queue)
{
    manager.addClient(this);
}

void NetworkASync::postMessage(NetworkASyncMessageImpl* message)
{
    std::unique_ptr<NetworkASyncMessageImpl> owned(message);
    if (closed.load())
        return;
    owned->clientId = clientId;
    owned->next = nullptr;
    if (manager.enqueue(std::move(owned)))
        manager.wake(*this);
}

// ---- The queue.

void ASyncManager::MessageQueue::append(std::unique_ptr<NetworkASyncMessageImpl> message)
{
    message->next = nullptr;
    NetworkASyncMessageImpl* const added = message.get();
    if (!first)
        first = std::move(message);
    else
        last->next = std::move(message);
    last = added;
}

std::unique_ptr<NetworkASyncMessageImpl> ASyncManager::MessageQueue::takeFirst()
{
    std::unique_ptr<NetworkASyncMessageImpl> message = std::move(first);
    if (message)
        first = std::move(message->next);
    if (!first)
        last = nullptr;
    return message;
}

void ASyncManager::MessageQueue::clear()
{
    std::unique_ptr<NetworkASyncMessageImpl> message = std::move(first);
    last = nullptr;
    processingQueue = false;
    // One at a time: a chain left to its own destructors would recurse once a message.
    while (message)
        message = std::move(message->next);
}

ASyncManager::ASyncManager(CoreGlobals* globals)
    : m_globals(globals)
    , m_runLoop(&platform::RunLoop::main())
    , m_self(std::make_shared<ASyncManager*>(this))
{
}

ASyncManager::~ASyncManager()
{
    // A service still posted to the run loop finds no manager.
    *m_self = nullptr;
    m_queue.clear();
}

ASyncManager* makeASyncManager(CoreGlobals& globals)
{
    return new ASyncManager(&globals);
}

void closeAllASyncClients(ASyncManager* queue)
{
    queue->closeAllClients();
}

void destroyASyncManager(ASyncManager* manager)
{
    // The factory's deleter: the globals hold what a factory made as a plain pointer.
    delete manager;
}

int32_t ASyncManager::newClientId()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return ++m_lastClientId;
}

void ASyncManager::addClient(NetworkASync* client)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    client->nextClient = m_clients;
    m_clients = client;
}

NetworkASync* ASyncManager::findClient(int32_t id)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (NetworkASync* client = m_clients; client; client = client->nextClient) {
        if (client->clientId == id)
            return client->closed.load() ? nullptr : client;
    }
    return nullptr;
}

NetworkASync* ASyncManager::findClosedClient(int32_t id)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (NetworkASync* client = m_clients; client; client = client->nextClient) {
        if (client->clientId == id && client->closed.load())
            return client;
    }
    return nullptr;
}

std::vector<int32_t> ASyncManager::socketClientIds()
{
    std::vector<int32_t> ids;
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (NetworkASync* client = m_clients; client; client = client->nextClient) {
        if (!client->closed.load() && client->socketView())
            ids.push_back(client->clientId);
    }
    return ids;
}

NetworkASync* ASyncManager::clientsHead()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_clients;
}

size_t ASyncManager::queuedCount()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    size_t count = 0;
    for (const NetworkASyncMessageImpl* message = m_queue.first.get(); message; message = message->next.get())
        ++count;
    return count;
}

bool ASyncManager::enqueue(std::unique_ptr<NetworkASyncMessageImpl> message)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const bool wasEmpty = m_queue.first == nullptr;
    m_queue.append(std::move(message));
    return wasEmpty;
}

// ---- Waking the main thread.

void ASyncManager::setWake(Wake wake)
{
    m_wake = std::move(wake);
}

void ASyncManager::wake(NetworkASync& client)
{
    if (m_wake)
        m_wake(client);
    else
        postServiceToRunLoop(client);
}

void ASyncManager::postServiceToRunLoop(NetworkASync& client)
{
    m_wakeClientId.store(client.clientId);
    // Requests coalesce: one drain stays posted until it runs.
    if (m_servicePosted.exchange(true))
        return;
    m_runLoop->post([self = m_self] {
        ASyncManager* manager = *self;
        if (!manager)
            return;
        manager->m_servicePosted.store(false);
        manager->serviceMessages(manager->wakeBudget(manager->m_wakeClientId.load()));
    });
}

double ASyncManager::wakeBudget(int32_t clientId)
{
    double period = kDefaultFramePeriodMs;
    if (NetworkASync* client = findClient(clientId)) {
        if (client->player && client->player->m_rootMovie && client->player->m_rootMovie->framePeriod > 0)
            period = client->player->m_rootMovie->framePeriod;
    }
    return period / kWakeBudgetFactor;
}

// ---- Delivery.

void ASyncManager::serviceMessages(double budget)
{
    if (inTickCount.load() > 0)
        return;
    processMessages(budget);
}

void ASyncManager::processMessages(double budget)
{
    const double start = nowMilliseconds();
    double elapsed = 0;
    bool firstPass = true;
    for (;;) {
        std::unique_ptr<NetworkASyncMessageImpl> owned;
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            if (firstPass && m_queue.processingQueue)
                return;
            m_queue.processingQueue = true;
            if (!m_queue.first) {
                m_queue.processingQueue = false;
                return;
            }
            // Every call delivers one message; the budget stops the drain before the
            // next, also when no millisecond has passed.
            if (!firstPass && elapsed >= budget) {
                if (m_clients)
                    wake(*m_clients);
                m_queue.processingQueue = false;
                return;
            }
            owned = m_queue.takeFirst();
        }
        NetworkASyncMessageImpl* const message = owned.get();
        if (NetworkASync* client = findClient(message->clientId)) {
            CorePlayer* player = client->player;
            bool delivered = true;
            if (player && player->shouldDestroyAfterAbort()) {
                player->destroyAfterAbort();
                delivered = false;
            } else {
                delivered = runPlayerEntry(player, [&] { message->deliver(client); });
            }
            if (!delivered) {
                // The drain stops; the next one must not take itself for a nested one.
                Gelmo::CriticalSectionGuard guard(m_lock);
                m_queue.processingQueue = false;
                return;
            }
        }
        owned.reset();
        elapsed = nowMilliseconds() - start;
        firstPass = false;
    }
}

// ---- Reaping and shutdown.

void ASyncManager::reapClients(CorePlayer* player)
{
    // Unlinked under the lock, deleted once it is free: a client's destructor cancels its
    // transfer and takes the locks a transport thread holds while it enqueues here.
    std::vector<std::unique_ptr<NetworkASync>> reaped;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        NetworkASync* previous = nullptr;
        NetworkASync* client = m_clients;
        while (client) {
            NetworkASync* next = client->nextClient;
            if (client->isReleasable() && (!client->player || !player || client->player == player)) {
                // Clients register themselves when made; the manager owns each one it unlinks.
                reaped.emplace_back(client);
                if (previous)
                    previous->nextClient = next;
                else
                    m_clients = next;
                client = next;
                continue;
            }
            if (client->player && (client->player->life().m_shutDown || client->player->timers().m_quitRequested)) {
                if (ASyncCloseTarget* target = client->closeTarget())
                    target->playerGone(0);
            }
            previous = client;
            client = next;
        }
    }
}

void ASyncManager::closeClient(NetworkASync& client)
{
    if (ASyncCloseTarget* target = client.closeTarget())
        target->close();
    client.closed.store(true);
    client.onClosed();
}

void ASyncManager::shutDownClientsOf(ScriptPlayer* movie)
{
    if (!movie)
        return;
    // Other threads only add clients at the head: a walk from a head read under the lock
    // stays valid without it, and a client added meanwhile belongs to no stopped movie.
    for (NetworkASync* client = clientsHead(); client; client = client->nextClient) {
        if (client->movie != movie || client->closed.load())
            continue;
        if (!client->idle.load())
            client->abortWork();
        closeClient(*client);
    }
}

void ASyncManager::shutdownPlayer(CorePlayer* player)
{
    // The stop requests run outside the lock: a client's worker may hold its own lock while
    // it posts (which takes this one), and a stop takes that lock.
    bool busy = false;
    for (NetworkASync* client = clientsHead(); client; client = client->nextClient) {
        if (client->player == player && !client->idle.load()) {
            busy = true;
            client->abortWork();
        }
    }
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_queue.processingQueue = true;
        std::unique_ptr<NetworkASyncMessageImpl> message = std::move(m_queue.first);
        m_queue.last = nullptr;
        while (message) {
            std::unique_ptr<NetworkASyncMessageImpl> next = std::move(message->next);
            NetworkASync* client = findClient(message->clientId);
            if (client && client->player && client->player != player && !client->isReleasable())
                m_queue.append(std::move(message));
            // A message not kept goes as the walk moves on.
            message = std::move(next);
        }
        m_queue.processingQueue = false;
    }

    // Other threads only add clients at the head: a walk from a head read under the
    // lock stays valid without it.
    if (!busy) {
        for (NetworkASync* client = clientsHead(); client; client = client->nextClient) {
            if (client->player == player && !client->closed.load())
                closeClient(*client);
        }
        reapClients(player);
        return;
    }

    const double deadline = nowMilliseconds() + m_shutdownWaitMs;
    for (;;) {
        const double left = deadline - nowMilliseconds();
        if (left <= 0) {
            logLine("A worker of a closing player did not finish in time; its client is left to it.\n");
            reapClients(player);
            return;
        }
        bool allDone = true;
        for (NetworkASync* client = clientsHead(); client; client = client->nextClient) {
            if (client->player == player && !client->closed.load()) {
                closeClient(*client);
                client->player = nullptr;
            }
        }
        for (NetworkASync* client = clientsHead(); client; client = client->nextClient) {
            if ((client->player == player || !client->player) && !client->idle.load()) {
                client->waitForWork(int32_t(left), kShutdownWaitMs);
                allDone = false;
            }
        }
        if (allDone) {
            reapClients(player);
            return;
        }
        Gelmo::threadSleep(kShutdownPollMs);
    }
}

void ASyncManager::cancelClientsOf(uintptr_t target, bool byId)
{
    struct Match {
        ASyncOwner* owner;
        ASyncTransport* transport;
    };
    std::vector<Match> matches;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        for (NetworkASync* client = m_clients; client; client = client->nextClient) {
            ASyncOwner* const owner = client->asyncOwner();
            // An owner with no display object yet belongs to no target.
            const bool ownerMatch = owner && target != 0 && reinterpret_cast<uintptr_t>(owner->displayObject()) == target;
            const bool idMatch = byId && target == clientIdTarget(client->clientId);
            if (ownerMatch || idMatch)
                matches.push_back({owner, client->asyncTransport()});
        }
    }
    // Newest first, as the list was walked; an owner's cancel may take its client's own
    // lock, which a worker holds while it posts (and so takes this one).
    for (const Match& match : matches) {
        if (match.owner)
            match.owner->cancel();
        else if (byId && match.transport)
            match.transport->abort(0, 0, -1);
    }
}

void ASyncManager::pollClientsOfPlayer(CorePlayer* player)
{
    std::vector<ASyncOwner*> done;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        for (NetworkASync* client = m_clients; client;) {
            // Read first: the walk never depends on what the owner does.
            NetworkASync* const next = client->nextClient;
            if (client->player == player) {
                if (ASyncOwner* const owner = client->asyncOwner(); owner && !owner->keepRunningFor(player, client))
                    done.push_back(owner);
            }
            client = next;
        }
    }
    // As in cancelClientsOf: a cancel that stops a transfer waits for the transfer's own
    // lock, which a worker holds while it posts (and so waits for this one). Only the main
    // thread deletes clients, so the owners found stay valid meanwhile.
    for (ASyncOwner* const owner : done)
        owner->cancel();
}

void ASyncManager::closeAllClients()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (NetworkASync* client = m_clients; client; client = client->nextClient) {
        client->closed.store(true);
        client->shutdownNotice();
    }
}

void ASyncManager::logLine(const char* text)
{
    if (m_globals)
        m_globals->logToFile(kLogCategory, "%s", text);
}

} // namespace vello
