#include "net/rtmfp/core/Packet.h"

#include "net/rtmfp/util/VLU.h"

#include <cstring>

namespace RTMFP {

PacketBuffer::PacketBuffer(ICryptoAdapter* crypto)
    : m_crypto(crypto)
{
}

void PacketBuffer::beginPacket(uint32_t limit, bool startup)
{
    m_packetFlags = startup ? (kFlagTimestamp | kModeStartup) : kFlagTimestamp;
    m_cursor = m_packet + kHeaderRoom;
    m_length = 0;
    m_chunkStart = 0;
    m_packetOpen = true;
    m_limit = startup ? kStartupLimit : limit;
    if (m_limit > kPacketSize - kHeaderRoom)
        m_limit = kPacketSize - kHeaderRoom;
}

bool PacketBuffer::beginChunk(uint32_t type)
{
    if (!m_packetOpen || type > 255 || m_length + 3 > m_limit)
        return false;
    m_chunkStart = m_length;
    m_cursor[m_length] = uint8_t(type);
    m_cursor[m_length + 1] = 0;
    m_cursor[m_length + 2] = 0;
    m_length += 3;
    return true;
}

bool PacketBuffer::appendBytes(const void* bytes, uint32_t count)
{
    if (!m_packetOpen || (!bytes && count) || count > m_limit - m_length)
        return false;
    if (count)
        std::memcpy(m_cursor + m_length, bytes, count);
    m_length += count;
    return true;
}

bool PacketBuffer::appendToChunk(const void* bytes, uint32_t count)
{
    if (!appendBytes(bytes, count))
        return false;
    const uint32_t body = chunkPayloadLength();
    m_cursor[m_chunkStart + 1] = uint8_t(body >> 8);
    m_cursor[m_chunkStart + 2] = uint8_t(body);
    return true;
}

bool PacketBuffer::appendVLU(uint64_t value)
{
    uint8_t bytes[RTMFPUtil::kMaxVLUSize];
    const size_t count = RTMFPUtil::writeVLU(value, bytes);
    return appendToChunk(bytes, uint32_t(count));
}

uint32_t PacketBuffer::chunkPayloadLength() const
{
    return m_length >= m_chunkStart + 3 ? m_length - m_chunkStart - 3 : 0;
}

void PacketBuffer::cancelChunk()
{
    if (m_packetOpen)
        m_length = m_chunkStart;
}

bool PacketBuffer::finishPacket(BasicCryptoKey* key, uint32_t destinationSessionId, uint32_t now)
{
    if (!m_packetOpen || !m_crypto)
        return false;
    uint8_t* start = m_cursor;
    if (m_packetFlags & kFlagTimestampEcho) {
        start -= 2;
        start[0] = uint8_t(m_echo >> 8);
        start[1] = uint8_t(m_echo);
    }
    if (m_packetFlags & kFlagTimestamp) {
        const uint32_t stamp = now / 4;
        start -= 2;
        start[0] = uint8_t(stamp >> 8);
        start[1] = uint8_t(stamp);
    }
    --start;
    start[0] = uint8_t(m_packetFlags);
    m_packetOpen = false;

    const uint32_t plainLength = uint32_t(m_cursor - start) + m_length;
    // The output must hold the padded packet and a whole digest.
    if (plainLength + 15 + 32 > kCiphertextCapacity + 64)
        return false;
    uint8_t* ciphertext = m_datagram + 4;
    uint32_t cipherLength = kCiphertextCapacity;
    m_datagramLength = 0;
    if (!m_crypto->encryptPacket(key, start, plainLength, ciphertext, &cipherLength)
        || cipherLength > kCiphertextCapacity)
        return false;
    if (cipherLength <= 7)
        std::memset(ciphertext + cipherLength, 0, 8);
    m_datagramLength = cipherLength + 4;
    for (int i = 0; i < 4; ++i)
        m_datagram[i] = uint8_t(destinationSessionId >> (8 * i)) ^ ciphertext[i] ^ ciphertext[i + 4];
    return true;
}

bool PacketBuffer::takeReceived(const uint8_t* plain, uint32_t length)
{
    m_packetOpen = false;
    m_length = 0;
    m_chunkStart = 0;
    m_cursor = m_packet;
    if (!plain || length < 1 || length > kPacketSize)
        return false;
    std::memcpy(m_packet, plain, length);
    uint32_t at = 0;
    m_packetFlags = m_packet[at++];
    if (m_packetFlags & kFlagTimestamp) {
        if (length < at + 2)
            return false;
        m_recvTimestamp = uint32_t(m_packet[at] << 8 | m_packet[at + 1]);
        at += 2;
    }
    if (m_packetFlags & kFlagTimestampEcho) {
        if (length < at + 2)
            return false;
        m_echo = uint32_t(m_packet[at] << 8 | m_packet[at + 1]);
        at += 2;
    }
    m_cursor = m_packet + at;
    m_length = length - at;
    return true;
}

const uint8_t* PacketBuffer::nextChunk(uint8_t* type, uint32_t* bodyLength)
{
    if (m_chunkStart > m_length || m_length - m_chunkStart < 3) {
        *type = 0;
        *bodyLength = 0;
        return nullptr;
    }
    const uint8_t* header = m_cursor + m_chunkStart;
    *type = header[0];
    const uint32_t body = uint32_t(header[1] << 8 | header[2]);
    *bodyLength = body;
    m_chunkStart += 3;
    if (body > m_length - m_chunkStart) {
        m_chunkStart = m_length;
        return nullptr;
    }
    const uint8_t* result = m_cursor + m_chunkStart;
    m_chunkStart += body;
    return result;
}

uint32_t readScrambledSessionId(const uint8_t* datagram, uint32_t length)
{
    if (!datagram || length < 4)
        return 0;
    uint8_t cipher[8] = {};
    const uint32_t available = length - 4 < 8 ? length - 4 : 8;
    std::memcpy(cipher, datagram + 4, available);
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i)
        id |= uint32_t(datagram[i] ^ cipher[i] ^ cipher[i + 4]) << (8 * i);
    return id;
}

Interface::Interface(IPlatformAdapter* platform, int platformToken)
    : m_platform(platform)
    , m_platformToken(platformToken)
{
}

Interface::~Interface()
{
    for (auto& queue : m_queues) {
        for (ISession* session : queue)
            session->release();
        queue.clear();
    }
}

bool Interface::requestSend(ISession* session, int priority)
{
    if (!session || priority < 0 || priority > 7)
        return false;
    if (!m_members[priority].count(session)) {
        m_members[priority].insert(session);
        m_queues[priority].push_back(session);
        session->retain();
    }
    if (m_platform)
        m_platform->requestInterfaceService(m_platformToken);
    return true;
}

int Interface::sendOne(int interfaceId)
{
    bool sent = false;
    bool waiting = false;
    for (int priority = 7; priority >= 0; --priority) {
        auto& queue = m_queues[priority];
        while (!sent && !queue.empty()) {
            ISession* session = queue.front();
            // The session may queue itself again while it sends: hold it.
            session->retain();
            const int answer = session->sendPacket(interfaceId, m_platformToken, priority);
            if (answer == 2) {
                if (!queue.empty() && queue.front() == session) {
                    queue.pop_front();
                    queue.push_back(session);
                }
                session->release();
                return 2;
            }
            if (!queue.empty() && queue.front() == session) {
                queue.pop_front();
                m_members[priority].erase(session);
                session->release();
            }
            session->release();
            if (answer == 1)
                sent = true;
        }
        if (!queue.empty())
            waiting = true;
    }
    if (!sent)
        return 0;
    return waiting ? 2 : 1;
}

} // namespace RTMFP
