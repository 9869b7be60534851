// The byte stream of a net stream that plays bytes the movie appends: a two-segment
// buffer (the unconsumed remainder of earlier appends, owned, then the slice of the
// append in progress, borrowed for the call) that a list of container parsers cuts into
// messages. The only parser is FLV's: it recognises the file header, turns every tag
// into one `QKMessage` (whose header is laid out as the tag header) and reports seek
// points.
//
// The byte stream reaches its stream only through `ByteStreamOwner`, so it runs without
// a player. Everything here runs on the main thread, inside the script call that appends
// bytes; the busy flag refuses an append made from inside an append.
#pragma once

#include "media/audio/AudioMessage.h"

#include <cstddef>
#include <cstdint>

namespace media {

// The AVC sequence header a stream last let through from appended bytes (the body
// after the five-byte video tag preamble), kept to drop repeats of it.
struct AvcHeaderStore {
    AvcHeaderStore() = default;
    ~AvcHeaderStore();
    AvcHeaderStore(const AvcHeaderStore&) = delete;
    AvcHeaderStore& operator=(const AvcHeaderStore&) = delete;

    uint8_t* bytes = nullptr;
    uint32_t length = 0;
};

// True when an appended message must be dropped: in appended-bytes mode, a video key
// frame that is an AVC sequence header equal to the stored one. A different sequence
// header replaces the stored copy; an end of sequence forgets it.
bool isRepeatedAvcSequenceHeader(AvcHeaderStore& store, bool appendedBytesMode, const QKMessage* message);
// Frees the stored header.
void clearAvcSequenceHeader(AvcHeaderStore& store);

// What a byte stream asks of the stream that owns it.
class ByteStreamOwner {
public:
    virtual ~ByteStreamOwner() = default;
    // Takes a message cut from appended bytes into the playback buffer as a network
    // message; the owner owns it from here.
    virtual void enqueueNetworkMessage(QKMessage* message) = 0;
    // The appended data has ended: play out what is held.
    virtual void markDataEnded() = 0;
    virtual bool isAppendedBytesMode() const = 0;
    // The stream id the stream's own messages carry.
    virtual uint32_t streamId() const = 0;
    // A seek point: the tag's time in seconds and the offset of its first header byte,
    // counted from the byte stream's last reset. The script call is the owner's.
    virtual void onSeekPoint(double seconds, double position) = 0;
    virtual AvcHeaderStore& avcHeaderStore() = 0;
};

class ByteStream;

// A container parser of a byte stream's list.
class ByteStreamFormat {
public:
    ByteStreamFormat(ByteStream& stream, ByteStreamOwner& owner)
        : m_stream(stream)
        , m_owner(owner)
    {
    }
    virtual ~ByteStreamFormat() = default;
    ByteStreamFormat(const ByteStreamFormat&) = delete;
    ByteStreamFormat& operator=(const ByteStreamFormat&) = delete;
    // Formats live in the plain allocator.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // enoughData: the readable bytes decide; recognised: they begin this container's
    // header (which is then consumed). Either output may be null.
    virtual void parseHeader(bool* enoughData, bool* recognised) = 0;
    // The next complete message, or null when more bytes are needed.
    virtual QKMessage* parseTags() = 0;
    // Forgets the tag in progress.
    virtual void reset() = 0;

    ByteStreamFormat* next() const { return m_next; }

protected:
    ByteStream& m_stream;
    ByteStreamOwner& m_owner;

private:
    friend class ByteStream;
    ByteStreamFormat* m_next = nullptr;
};

class ByteStreamFormatFLV final : public ByteStreamFormat {
public:
    using ByteStreamFormat::ByteStreamFormat;
    ~ByteStreamFormatFLV() override;

    void parseHeader(bool* enoughData, bool* recognised) override;
    QKMessage* parseTags() override;
    // The skip count and the tag in progress go; has-video and the tag position stay.
    void reset() override;
    void notifySeekPoint(uint32_t timeMs, uint64_t position);

    uint32_t skipCount() const { return m_skipCount; }
    bool hasVideo() const { return m_hasVideo; }

private:
    bool startTag();
    bool fillPayload();

    uint32_t m_skipCount = 0;
    bool m_hasVideo = false;
    QKMessage* m_message = nullptr;
    uint64_t m_tagPosition = 0;
    uint32_t m_payloadFilled = 0;
};

class ByteStream {
public:
    // With its FLV format as the only entry of the list.
    explicit ByteStream(ByteStreamOwner& owner);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Takes a format (made with new) at the end of the list; the byte stream owns it.
    void addFormat(ByteStreamFormat* format);

    // Parses what it can of the bytes; only the unconsumed remainder is kept.
    void append(const uint8_t* bytes, uint32_t length);
    // One parse step: true when a message was taken out.
    bool parseNext();
    // "endSequence": an AVC end of sequence after AVC video, an empty audio message, and
    // the data marked ended.
    void endSequence();
    // "resetSeek": the next message continues the timeline where the old one stopped.
    void resetSeek();
    // "resetBegin" (expectHeader true) and "resetSeek" (false). Bytes not yet parsed are
    // dropped with the tag in progress.
    void reset(bool expectHeader);

    // What the formats read through.
    size_t readable() const { return (m_segment1.length - m_segment1.offset) + (m_segment2.length - m_segment2.offset); }
    // Copies n readable bytes (n at most `readable()`) without consuming them.
    void read(uint8_t* destination, size_t n) const;
    void consume(size_t n);
    uint64_t consumedCount() const { return m_consumed; }

    // The bytes kept between appends.
    size_t keptBytes() const { return m_segment1.length - m_segment1.offset; }
    ByteStreamFormat* selectedFormat() const { return m_selected; }
    bool isDetectingFormat() const { return m_detectFormat; }
    bool hasNoFormat() const { return m_noFormat; }
    int32_t lastRebasedTimestamp() const { return m_lastRebasedTimestamp; }

    // The appended-bytes seek's two first-frame flags (0: restart the clock at the next
    // frame shown, 1: a frame is yet to be shown), set by the seek and cleared by the
    // stream's service pass and decode path.
    void setFirstFrameFlags() { m_firstFrame[0] = m_firstFrame[1] = true; }
    // A timeline from 0: the next message's time becomes the base.
    void restartTimeline()
    {
        m_timestampBase = 0;
        m_timestampOffset = 0;
        m_lastRebasedTimestamp = 0;
        m_firstMessage = true;
    }
    // After a seek: appended bytes are ignored until the next reset action, and the
    // first-frame flags wait for the frame shown next.
    void holdAfterSeek()
    {
        setFirstFrameFlags();
        m_noFormat = true;
    }
    bool firstFrameFlag(int which) const { return m_firstFrame[which & 1]; }
    void clearFirstFrameFlag(int which) { m_firstFrame[which & 1] = false; }

private:
    struct Segment {
        const uint8_t* data = nullptr;
        size_t length = 0;
        size_t offset = 0;
    };

    bool selectFormat();
    void rebaseTime(QKMessage* message);
    void keepRemainder();
    void resetTimeline();
    QKMessage* emptyAudioMessage() const;

    ByteStreamOwner& m_owner;
    ByteStreamFormat* m_formats = nullptr;
    // Segment 1's block is ours (the plain allocator); segment 2 is the caller's.
    Segment m_segment1;
    Segment m_segment2;
    uint64_t m_consumed = 0;
    ByteStreamFormat* m_selected = nullptr;
    bool m_detectFormat = true;
    int32_t m_timestampBase = 0;
    int32_t m_timestampOffset = 0;
    bool m_firstMessage = false;
    int32_t m_lastRebasedTimestamp = 0;
    bool m_busy = false;
    bool m_noFormat = false;
    uint8_t m_lastVideoCodec = 0;
    uint32_t m_lastVideoStreamId = 0;
    bool m_firstFrame[2] = {false, false};
};

} // namespace media
