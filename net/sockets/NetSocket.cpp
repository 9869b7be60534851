#include "net/sockets/NetSocket.h"

#include "player/host/CorePlayer.h"

#include <cstring>

namespace vello {

NetSocket::NetSocket(CorePlayer* player)
    : NetworkASync(player->messageManager(), player)
{
}

void NetSocket::setState(int32_t newState, bool quiet)
{
    if (newState == m_state)
        return;
    const int32_t from = m_state;
    switch (newState) {
    case kConnectingByName:
    case kConnectingToAddress:
        m_state = newState;
        return;
    case kConnected:
        m_state = newState;
        onConnect(0, quiet);
        return;
    case kClosed:
        m_state = newState;
        if (from == kConnected) {
            if (!quiet)
                onClose(0, false);
        } else {
            onConnect(1, quiet);
        }
        runCloseSteps();
        return;
    default:
        return;
    }
}

void NetSocket::runCloseSteps()
{
    close();
    closed.store(true);
    onClosed();
}

void NetSocket::abandon()
{
    if (m_state != kClosed)
        setState(kClosed, true);
    else if (!closed.load())
        runCloseSteps();
}

void NetSocket::flush()
{
    if (m_state != kConnected)
        return;
    while (m_sendQueue.available()) {
        uint32_t count = 0;
        const uint8_t* const bytes = m_sendQueue.front(count);
        const int sent = send(bytes, count);
        if (sent <= 0)
            return;
        m_sendQueue.consume(size_t(sent));
        if (uint32_t(sent) < count)
            return;
    }
}

void NetSocket::writeBytes(const void* data, size_t length)
{
    if (m_state != kClosed)
        m_sendQueue.write(data, length);
}

void NetSocket::writeString(const char* text)
{
    writeBytes(text, std::strlen(text));
}

void NetSocket::writeByte(uint8_t value)
{
    writeBytes(&value, 1);
}

} // namespace vello
