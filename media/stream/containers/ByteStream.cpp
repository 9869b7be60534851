#include "media/stream/containers/ByteStream.h"

#include "media/stream/containers/FlvTags.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

constexpr size_t kFlvHeaderBytes = 9;
constexpr uint32_t kPreviousTagSizeBytes = 4;
// The body of an AVC sequence header follows the frame byte, the packet type and the
// three composition-time bytes.
constexpr uint32_t kAvcPreambleBytes = 5;
constexpr uint8_t kRestartFlag = 0x01;

bool isVideoType(uint8_t type)
{
    return type == flv::kVideoTag || type == flv::kFilteredVideoTag;
}

} // namespace

AvcHeaderStore::~AvcHeaderStore()
{
    clearAvcSequenceHeader(*this);
}

void clearAvcSequenceHeader(AvcHeaderStore& store)
{
    Gelmo::systemFree(store.bytes);
    store.bytes = nullptr;
    store.length = 0;
}

bool isRepeatedAvcSequenceHeader(AvcHeaderStore& store, bool appendedBytesMode, const QKMessage* message)
{
    if (!appendedBytesMode || !isKeyFrame(message))
        return false;
    if (isAvcPacketType(message, flv::kAvcSequenceHeader)) {
        const uint32_t size = message->dataSize();
        if (size <= 6)
            return false;
        const uint8_t* body = message->payload() + kAvcPreambleBytes;
        const uint32_t length = size - kAvcPreambleBytes;
        if (store.bytes && store.length == length && std::memcmp(store.bytes, body, length) == 0)
            return true;
        clearAvcSequenceHeader(store);
        store.bytes = static_cast<uint8_t*>(Gelmo::systemAlloc(length));
        std::memcpy(store.bytes, body, length);
        store.length = length;
        return false;
    }
    if (isAvcPacketType(message, flv::kAvcEndOfSequence))
        clearAvcSequenceHeader(store);
    return false;
}

void* ByteStreamFormat::operator new(size_t size)
{
    return Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero);
}

void ByteStreamFormat::operator delete(void* block)
{
    Gelmo::systemFree(block);
}

ByteStreamFormatFLV::~ByteStreamFormatFLV()
{
    releaseQKMessage(m_message);
}

void ByteStreamFormatFLV::parseHeader(bool* enoughData, bool* recognised)
{
    bool enough = false, flv = false;
    if (m_stream.readable() >= kFlvHeaderBytes) {
        uint8_t header[kFlvHeaderBytes];
        m_stream.read(header, kFlvHeaderBytes);
        enough = true;
        flv = header[0] == 'F' && header[1] == 'L' && header[2] == 'V';
        if (flv) {
            m_hasVideo = (header[4] & 0x01) != 0;
            m_stream.consume(kFlvHeaderBytes);
            // The rest of the header and PreviousTagSize0; a DataOffset below 5 wraps to a
            // skip no data satisfies, which ends the stream's messages.
            m_skipCount = readBigEndian(header + 5, 4) - 5;
        }
    }
    if (enoughData)
        *enoughData = enough;
    if (recognised)
        *recognised = flv;
}

QKMessage* ByteStreamFormatFLV::parseTags()
{
    for (;;) {
        if (m_skipCount != 0) {
            if (m_stream.readable() < m_skipCount)
                return nullptr;
            m_stream.consume(m_skipCount);
            m_skipCount = 0;
        }
        if (!m_message && !startTag())
            return nullptr;
        if (m_message)
            break;
        // A payload that could not be had is skipped with its tag.
    }
    if (!fillPayload())
        return nullptr;
    QKMessage* message = m_message;
    m_message = nullptr;
    m_payloadFilled = 0;

    if (!m_hasVideo && isVideoType(message->type()))
        m_hasVideo = true;
    if (!m_hasVideo || (message->type() == flv::kVideoTag && isKeyFrame(message)))
        notifySeekPoint(message->timestamp(), m_tagPosition);
    m_skipCount = kPreviousTagSizeBytes;
    return message;
}

// Reads the next tag header into a new message. False when too few bytes are readable;
// true with no message when the payload could not be allocated (the tag is then
// skipped whole).
bool ByteStreamFormatFLV::startTag()
{
    m_tagPosition = m_stream.consumedCount();
    if (m_stream.readable() < QKMessage::kHeaderBytes)
        return false;
    uint8_t header[QKMessage::kHeaderBytes];
    m_stream.read(header, sizeof header);
    m_stream.consume(sizeof header);
    const uint32_t dataSize = readBigEndian(header + 1, 3);
    QKMessage* message = newQKMessage(dataSize);
    if (message->payloadLength() != dataSize) {
        releaseQKMessage(message);
        m_skipCount = dataSize + kPreviousTagSizeBytes;
        return true;
    }
    message->setType(header[0]);
    message->setDataSize(dataSize);
    message->setTimestamp(readBigEndian(header + 4, 3) | uint32_t(header[7]) << 24);
    message->setStreamId(readBigEndian(header + 8, 3));
    m_message = message;
    m_payloadFilled = 0;
    return true;
}

// Copies what is readable of the payload; true once it is whole.
bool ByteStreamFormatFLV::fillPayload()
{
    const uint32_t need = m_message->dataSize() - m_payloadFilled;
    const size_t n = std::min<size_t>(need, m_stream.readable());
    m_stream.read(m_message->payload() + m_payloadFilled, n);
    m_stream.consume(n);
    m_payloadFilled += uint32_t(n);
    return n == need;
}

void ByteStreamFormatFLV::reset()
{
    m_skipCount = 0;
    releaseQKMessage(m_message);
    m_message = nullptr;
    m_payloadFilled = 0;
}

void ByteStreamFormatFLV::notifySeekPoint(uint32_t timeMs, uint64_t position)
{
    m_owner.onSeekPoint(timeMs / 1000.0, double(position));
}

ByteStream::ByteStream(ByteStreamOwner& owner)
    : m_owner(owner)
{
    addFormat(new ByteStreamFormatFLV(*this, owner));
}

ByteStream::~ByteStream()
{
    while (m_formats) {
        ByteStreamFormat* next = m_formats->m_next;
        delete m_formats;
        m_formats = next;
    }
    Gelmo::systemFree(const_cast<uint8_t*>(m_segment1.data));
}

void ByteStream::addFormat(ByteStreamFormat* format)
{
    ByteStreamFormat** tail = &m_formats;
    while (*tail)
        tail = &(*tail)->m_next;
    *tail = format;
}

void ByteStream::read(uint8_t* destination, size_t n) const
{
    const size_t first = std::min(n, m_segment1.length - m_segment1.offset);
    if (first)
        std::memcpy(destination, m_segment1.data + m_segment1.offset, first);
    if (n > first)
        std::memcpy(destination + first, m_segment2.data + m_segment2.offset, n - first);
}

void ByteStream::consume(size_t n)
{
    const size_t first = m_segment1.length - m_segment1.offset;
    if (first > n) {
        m_segment1.offset += n;
    } else {
        m_segment1.length = 0;
        m_segment1.offset = 0;
        m_segment2.offset += n - first;
    }
    m_consumed += n;
}

void ByteStream::append(const uint8_t* bytes, uint32_t length)
{
    if (m_noFormat || m_busy)
        return;
    m_busy = true;
    if (length != 0)
        m_segment2 = Segment{bytes, length, 0};
    while (parseNext()) {
    }
    keepRemainder();
    m_busy = false;
}

// Only the unconsumed remainder outlives the call, copied out of the caller's slice.
// Bytes no format recognised are not kept: nothing reads them again.
void ByteStream::keepRemainder()
{
    const size_t left = m_noFormat ? 0 : readable();
    uint8_t* block = nullptr;
    if (left != 0) {
        block = static_cast<uint8_t*>(Gelmo::systemAlloc(left));
        read(block, left);
    }
    Gelmo::systemFree(const_cast<uint8_t*>(m_segment1.data));
    m_segment1 = Segment{block, left, 0};
    m_segment2 = Segment{};
}

bool ByteStream::selectFormat()
{
    bool allHadEnough = true;
    for (ByteStreamFormat* format = m_formats; format; format = format->m_next) {
        bool enough = false, recognised = false;
        format->parseHeader(&enough, &recognised);
        if (enough && recognised) {
            m_selected = format;
            m_detectFormat = false;
            return true;
        }
        allHadEnough = allHadEnough && enough;
    }
    if (allHadEnough)
        m_noFormat = true;
    return false;
}

bool ByteStream::parseNext()
{
    if (m_detectFormat && !selectFormat())
        return false;
    if (!m_selected)
        return false;
    QKMessage* message = m_selected->parseTags();
    if (!message)
        return false;
    rebaseTime(message);
    if (isVideoType(message->type())) {
        m_lastVideoCodec = message->dataSize() != 0 ? message->payload()[0] & 0x0F : 0;
        m_lastVideoStreamId = message->streamId();
    }
    if (isRepeatedAvcSequenceHeader(m_owner.avcHeaderStore(), m_owner.isAppendedBytesMode(), message))
        releaseQKMessage(message);
    else
        m_owner.enqueueNetworkMessage(message);
    return true;
}

// The timeline restarts at the first message after a reset, continuing from the offset
// the reset carried over.
void ByteStream::rebaseTime(QKMessage* message)
{
    const uint32_t time = message->timestamp();
    if (m_firstMessage) {
        m_timestampBase = int32_t(time - uint32_t(m_timestampOffset));
        m_firstMessage = false;
    }
    const int64_t difference = int64_t(time) - int64_t(m_timestampBase);
    m_lastRebasedTimestamp = difference > 0 ? int32_t(uint32_t(difference)) : 0;
    if (m_timestampBase != 0)
        message->setTimestamp(uint32_t(m_lastRebasedTimestamp));
}

QKMessage* ByteStream::emptyAudioMessage() const
{
    QKMessage* audio = newQKMessage(0);
    audio->setType(flv::kAudioTag);
    audio->setStreamId(m_owner.streamId());
    audio->setTimestamp(uint32_t(m_lastRebasedTimestamp));
    return audio;
}

void ByteStream::endSequence()
{
    if (m_noFormat)
        return;
    if (m_lastVideoCodec == flv::kAvcCodec) {
        static constexpr uint8_t kEndOfSequence[] = {0x17, 0x02, 0, 0, 0, 0};
        QKMessage* end = newQKMessage(sizeof kEndOfSequence);
        end->setType(flv::kVideoTag);
        end->setDataSize(sizeof kEndOfSequence);
        std::memcpy(end->payload(), kEndOfSequence, sizeof kEndOfSequence);
        end->setStreamId(m_lastVideoStreamId);
        end->setTimestamp(uint32_t(m_lastRebasedTimestamp));
        if (isRepeatedAvcSequenceHeader(m_owner.avcHeaderStore(), m_owner.isAppendedBytesMode(), end))
            releaseQKMessage(end);
        else
            m_owner.enqueueNetworkMessage(end);
    }
    m_owner.enqueueNetworkMessage(emptyAudioMessage());
    if (m_selected)
        m_selected->reset();
    m_owner.markDataEnded();
}

// A reset also drops the bytes not yet parsed: they belong to the tag the format has just
// forgotten, or to data no format recognised, and would otherwise stand before the
// first bytes of the new data.
void ByteStream::resetTimeline()
{
    Gelmo::systemFree(const_cast<uint8_t*>(m_segment1.data));
    m_segment1 = Segment{};
    m_segment2.offset = m_segment2.length;
    if (m_consumed != 0) {
        m_firstMessage = true;
        m_timestampOffset = m_lastRebasedTimestamp;
    }
    if (m_selected)
        m_selected->reset();
    m_consumed = 0;
    m_noFormat = false;
    QKMessage* restart = emptyAudioMessage();
    restart->setFlags(uint8_t(restart->flags() | kRestartFlag));
    m_owner.enqueueNetworkMessage(restart);
}

void ByteStream::resetSeek()
{
    resetTimeline();
}

void ByteStream::reset(bool expectHeader)
{
    resetTimeline();
    if (expectHeader)
        m_detectFormat = true;
}

} // namespace media
