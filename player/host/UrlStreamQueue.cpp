#include "player/host/UrlStreamQueue.h"

#include "player/host/ASyncManager.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlStream.h"

#include <utility>

namespace vello {

void URLStreamQueue::append(URLStream* stream)
{
    if (stream && !stream->isClosedStream())
        m_clients.push_back(stream->clientId);
}

void URLStreamQueue::startQueued()
{
    // A start may queue more: those wait for the next turn.
    const std::vector<int32_t> clients = std::exchange(m_clients, {});
    for (const int32_t id : clients) {
        NetworkASync* const client = m_player.messageManager().findClient(id);
        URLStream* const stream = client ? client->asUrlStream() : nullptr;
        if (!stream || stream->isClosedStream())
            continue;
        if (stream->start(stream->m_requestUrl.m_url.c_str()) && !stream->isClosedStream())
            stream->startLoad();
    }
}

} // namespace vello
