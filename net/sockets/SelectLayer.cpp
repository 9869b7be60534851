#include "net/sockets/SelectLayer.h"

#include "net/sockets/PrimitiveSockets.h"

#include "platform/Socket.h"

#include <vector>

namespace vello {

PlatformSelectEvent::PlatformSelectEvent(bool)
{
    int ends[2];
    if (!platform::pipeCreate(ends))
        return;
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
}

PlatformSelectEvent::~PlatformSelectEvent()
{
    if (m_readEnd > 0)
        platform::descriptorClose(m_readEnd);
    if (m_writeEnd > 0)
        platform::descriptorClose(m_writeEnd);
}

bool PlatformSelectEvent::onReady()
{
    uint8_t byte = 0;
    return m_readEnd > 0 && platform::descriptorRead(m_readEnd, &byte, 1) == 1;
}

bool PlatformSelectEvent::signal()
{
    const uint8_t byte = 0;
    return m_writeEnd > 0 && platform::descriptorWrite(m_writeEnd, &byte, 1) == 1;
}

void PlatformSelectSocket::setSocket(PlatformPrimitiveSocketUDP* socket)
{
    m_udp = socket;
    m_tcp = nullptr;
}

void PlatformSelectSocket::setSocket(PlatformPrimitiveSocketTCP* socket)
{
    m_tcp = socket;
    m_udp = nullptr;
}

int PlatformSelectSocket::waitDescriptor() const
{
    if (m_udp)
        return m_udp->descriptor();
    return m_tcp ? m_tcp->descriptor() : -1;
}

int PlatformSelect::wait(uint32_t timeoutMs, bool& error)
{
    error = false;
    std::vector<platform::ReadinessEntry> entries;
    std::vector<CoreSelectEventBase*> members;
    for (CoreSelectEventBase* member = first; member; member = member->next) {
        member->number = int(entries.size()) + 1;
        const int descriptor = member->waitDescriptor();
        if (descriptor < 0)
            continue;
        entries.push_back({descriptor});
        members.push_back(member);
    }

    // The system's wait takes a signed time-out; longer ones wait without a limit.
    const int timeout = timeoutMs > uint32_t(INT32_MAX) ? -1 : int(timeoutMs);
    int ready;
    bool interrupted = false;
    do {
        ready = platform::waitReadable(entries.data(), entries.size(), timeout, interrupted);
    } while (ready < 0 && interrupted);
    if (ready < 0) {
        error = true;
        return 0;
    }
    if (ready == 0)
        return 0;

    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].readable)
            continue;
        if (members[i]->onReady())
            return members[i]->number;
        error = true;
        return 0;
    }
    error = true;
    return 0;
}

} // namespace vello
