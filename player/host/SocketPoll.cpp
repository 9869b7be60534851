#include "player/host/SocketPoll.h"

#include "player/host/ASyncManager.h"
#include "player/host/CorePlayer.h"

namespace vello {

void pollSockets(ASyncManager& manager)
{
    for (const int32_t id : manager.socketClientIds()) {
        NetworkASync* const client = manager.findClient(id);
        PolledSocket* const socket = client ? client->socketView() : nullptr;
        if (!socket)
            continue;
        CorePlayer* const player = client->player;
        if (!player || player->isQuitting())
            return;
        if (player->pacing().m_modalSuspendCount > 0 || player->life().m_suspendCount > 0)
            continue;
        socket->poll();
    }
}

} // namespace vello
