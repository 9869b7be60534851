// The search for the XMP packet of an ISO base media file and its "onXMPData" message.
#include "media/stream/containers/ISOFile.h"

#include "memory/SystemAlloc.h"

#include <cstring>
#include <limits>

namespace media {

namespace {

// The identifier of the "uuid" box that carries an XMP packet in an ISO base media file:
// BE7ACFCB-97A9-42E8-9C71-999491E3AFAC.
constexpr uint8_t kXmpIdentifier[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                        0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

} // namespace

void* XMPFile::operator new(size_t size)
{
    return Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero);
}

void XMPFile::operator delete(void* block)
{
    Gelmo::systemFree(block);
}

XMPFile::XMPFile()
{
    reset();
}

XMPFile::~XMPFile()
{
    reset();
}

void XMPFile::reset()
{
    m_done = 0;
    m_found = 0;
    Gelmo::systemFree(m_packet);
    m_packet = nullptr;
    m_packetLength = 0;
    // A message not handed out is not this object's to keep.
    Gelmo::systemFree(m_message);
    m_message = nullptr;
    m_messageCapacity = 0;
    m_messageLength = 0;
}

bool XMPFile::parseBoxes(BaseIO* source, int64_t totalLength, int64_t end)
{
    if (m_done)
        return false;
    if (end == -1) {
        reset();
        if (!source->seekTo(0, SeekBegin) || !source->size(&end))
            return false;
    }
    uint8_t readError = 0;
    bool movieSeen = false;
    for (;;) {
        if (m_found)
            return true;
        int64_t start = 0;
        if (!source->tell(&start) || (totalLength >= 0 && start >= totalLength - 1)) {
            m_done = 1;
            return m_found != 0;
        }

        uint64_t size = readUInt(source, 4, &readError);
        const uint32_t type = uint32_t(readUInt(source, 4, &readError));
        int64_t header = 8;
        if (size == 1) {
            size = readUInt(source, 8, &readError);
            if (size >> 63) {
                m_done = 1;
                return false;
            }
            header = 16;
        } else if (size == 0 && !readError) {
            source->seekTo(end, SeekBegin);
            return m_found != 0;
        }
        if (readError)
            return false;
        // A box smaller than its header (a 64-bit size of 0 among them) would be read again
        // for ever.
        if (size < uint64_t(header) || size > uint64_t(std::numeric_limits<int64_t>::max() - start)) {
            m_done = 1;
            return false;
        }
        const int64_t boxEnd = start + int64_t(size);

        if (type == fourCC("moov")) {
            movieSeen = true;
        } else if (type == fourCC("uuid")) {
            int64_t available = 0;
            if (!source->size(&available) || boxEnd > available) {
                if (totalLength >= 0 && totalLength < boxEnd)
                    m_done = 1;
                return false;
            }
            uint8_t identifier[16];
            uint32_t got = 0;
            if (!source->read(identifier, sizeof identifier, &got) || got < sizeof identifier)
                return false;
            const int64_t payload = int64_t(size) - header - int64_t(sizeof identifier);
            if (payload >= 0 && payload <= kMaxPacket && std::memcmp(identifier, kXmpIdentifier, 16) == 0) {
                auto* packet = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(payload) + 4));
                got = 0;
                if (!source->read(packet, uint32_t(payload), &got) || got < uint32_t(payload)) {
                    Gelmo::systemFree(packet);
                    return false;
                }
                std::memset(packet + payload, 0, 4);
                m_packet = packet;
                m_packetLength = uint32_t(payload);
                m_found = 1;
                continue;
            }
        } else if (movieSeen) {
            m_done = 1;
            return false;
        }

        if (!source->seekTo(boxEnd, SeekBegin))
            return false;
        if (readError)
            return m_found != 0;
    }
}

uint8_t* XMPFile::buildOnXMPData(bool amf3Form, uint32_t* length)
{
    beginFrame("onXMPData", amf3Form);
    putString("data", false);
    putString(reinterpret_cast<const char*>(m_packet), m_packet ? m_packetLength : 0, true);
    return endFrame(length);
}

} // namespace media
