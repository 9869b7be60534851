// The socket tests' player: a script test player whose own message queue holds the
// sockets the test makes. The sockets are made on the heap (the queue owns them once
// closed); the fixture closes what is left and reaps them all, waiting a bounded time
// for connect workers to end.
#pragma once

#include "net/sockets/NetSocket.h"

#include "player/core/tests/ScriptTestPlayer.h"
#include "player/host/ASyncManager.h"

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace vello::test {

class SocketPlayerTest : public ScriptPlayerTest {
protected:
    ~SocketPlayerTest() override { reapAll(); }

    ASyncManager& queue() { return player().messageManager(); }

    // A socket of the test's class over the player; the queue reclaims it.
    template <class Socket, class... Arguments>
    Socket* make(Arguments&&... arguments)
    {
        auto* const socket = new Socket(&player(), std::forward<Arguments>(arguments)...);
        m_sockets.push_back(socket);
        return socket;
    }

    // Closes every socket still open, then reaps them once their workers are done.
    void reapAll()
    {
        for (NetSocket* socket : m_sockets) {
            if (queue().findClient(socket->clientId) == socket)
                socket->abandon();
        }
        waitFor([&] {
            for (NetSocket* socket : m_sockets) {
                if (queue().findClosedClient(socket->clientId) == socket && !socket->idle.load())
                    return false;
            }
            return true;
        });
        queue().reapClients(nullptr);
        m_sockets.clear();
    }

    // Polls `done` every millisecond for at most `limitMs`.
    static bool waitFor(const std::function<bool()>& done, int limitMs = 10'000)
    {
        for (int waited = 0; waited < limitMs; ++waited) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    std::vector<NetSocket*> m_sockets;
};

} // namespace vello::test
