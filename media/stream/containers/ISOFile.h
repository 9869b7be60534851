// ISO base media files (MP4, F4V, QuickTime-style movies, 3GPP files): the box parser
// that reads a file's structure up to and including its movie box into per-track sample
// tables, sample descriptions and file-level metadata, and the walk that turns the usable
// tracks into one decode-time ordered sequence of messages in the shape FLV playback
// already knows (configuration records first, then samples, an end of sequence for AVC).
//
// The parser answers three outcomes: true (the movie box was read whole); false with the
// invalid flag clear (not enough data yet: the owner parses again once more has arrived);
// false with the invalid flag set (the file will never parse; the flag is sticky).
// Sample data is never read here; the parser drives its source only through `read`,
// `tell`, `size` and `seekTo`, and never takes the source's lock (its owner holds it).
// The records become the data messages a stream's client receives ("onMetaData",
// "onImageData", "onTextData"), written by `ISOFile`'s own AMF0 writer; `XMPFile` looks
// for the file's XMP packet for "onXMPData".
#pragma once

#include "media/stream/containers/ByteSources.h"

#include <cstddef>
#include <cstdint>

namespace media {

// The base of the ISO box readers: the AMF0 message buffer the data-message builders
// write into, and the big-endian reader every box handler uses.
class ISOFile {
public:
    ISOFile() = default;
    virtual ~ISOFile() = default;
    ISOFile(const ISOFile&) = delete;
    ISOFile& operator=(const ISOFile&) = delete;

    // Parses the boxes from the source's current position to `end`; -1 is a fresh parse
    // of the whole file from offset 0. `totalLength` is the length the whole file will
    // have, negative while unknown.
    virtual bool parseBoxes(BaseIO* source, int64_t totalLength, int64_t end) = 0;

    // `width` bytes (0 to 8) as a big-endian unsigned integer. A width above 8, a failed
    // read or a short one set `*readError` to 1 and answer 0.
    static uint64_t readUInt(BaseIO* source, int width, uint8_t* readError);

protected:
    // The AMF0 writer of the data messages: a buffer of 2,048 bytes that doubles as it
    // fills, handed out whole by `takeMessage`.
    void beginMessage();
    void putByte(uint8_t byte);
    void putBytes(const uint8_t* bytes, size_t count);
    // The AMF3 variable-length integer; a value above 0x3FFFFFFF is the single byte 0.
    void putU29(uint32_t value);
    void putDouble(double value);
    // A typed text carries its marker (0x02, or 0x0C from 65,536 bytes); an untyped one
    // (a key, or a value after its own marker) is a u16 length of at most 65,535 and the
    // bytes. A text ends at its first NUL byte or after `length` bytes; one beginning
    // 0xFF 0xFF is empty, one beginning 0xFE 0xFF is big-endian UTF-16 written as UTF-8.
    void putString(const char* text, bool typed);
    void putString(const char* text, size_t length, bool typed);
    void putStringProperty(const char* key, const char* text);
    void putStringProperty(const char* key, const char* text, size_t length);
    void putNumberProperty(const char* key, double value);
    // The frame every data message shares: the AMF3 selector byte in that form, the
    // name, and an ECMA array of count 0 whose properties follow.
    void beginFrame(const char* name, bool amf3Form);
    // The empty key and the end marker, then the message handed out.
    uint8_t* endFrame(uint32_t* length);
    // The caller owns the bytes and frees them with `Gelmo::systemFree`.
    uint8_t* takeMessage(uint32_t* length);

    // Owned until handed out; whoever takes the message frees it.
    uint8_t* m_message = nullptr;
    uint32_t m_messageCapacity = 0;
    uint32_t m_messageLength = 0;
};

// The four bytes of a code, most significant first, each a Latin-1 character, as
// NUL-terminated UTF-8 (at most 8 bytes and the NUL).
void fourCCToUtf8(uint32_t code, char out[9]);
// The three letters of a packed ISO 639-2/T code, a field of 0 as a space, NUL-terminated.
void unpackLanguageCode(uint16_t code, char out[4]);
// One 16-bit code point as one to three UTF-8 bytes; none when they do not fit `room`.
size_t encodeUtf8(uint16_t codePoint, uint8_t* out, size_t room);
// Up to `width` (0 to 8) bytes as a big-endian unsigned integer, stopping at `end`.
uint64_t readUIntFromBuffer(const uint8_t*& at, int width, const uint8_t* end);

// A packed four-character code.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

struct MP4Font {
    uint32_t id;
    char name[256]; // NUL-terminated
};

// One sample description; zeroed when allocated.
struct MP4SampleEntry {
    uint32_t format;
    // The last two reserved bytes and the data-reference index.
    uint32_t dataReference;
    uint32_t channelCount;
    uint32_t sampleSize; // in bits
    double sampleRate;   // Hz
    // The display size after the track matrix.
    int32_t width;
    int32_t height;
    // The AVC decoder configuration record ("avcC" payload) or AAC AudioSpecificConfig.
    uint64_t configPosition;
    uint32_t configLength;
    // The timed-text defaults of a "tx3g" description.
    uint32_t displayFlags;
    uint32_t horizontalJustification;
    uint32_t verticalJustification;
    uint32_t backgroundColor; // RGBA
    uint32_t boxTop;
    uint32_t boxLeft;
    uint32_t boxRight;
    uint32_t boxBottom;
    uint32_t styleStart;
    uint32_t styleEnd;
    uint32_t fontId;
    uint32_t faceStyle;
    uint32_t fontSize;
    uint32_t textColor; // RGBA
    uint32_t fontCount;
    MP4Font* fonts; // owned
};

struct MP4ChunkMapEntry {
    uint32_t firstChunk; // zero-based
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex; // 1-based
};

struct MP4TimeEntry {
    uint32_t sampleCount;
    uint32_t sampleDelta;
};

struct MP4CompositionEntry {
    uint32_t sampleCount;
    int32_t offset;
};

struct MP4SyncEntry {
    uint32_t sampleNumber; // 1-based
    uint64_t decodeTime;   // filled once the movie box is read
    uint64_t offset;
};

struct MP4Track {
    uint8_t isVideo;
    uint8_t isAudio;
    uint8_t isText;
    uint8_t usable; // its samples are delivered
    // a, b, u, c, d, v, x, y, w: a, b, c, d, x, y in 16.16, u, v, w in 2.30.
    int32_t matrix[9];
    // "mdhd" (with a timescale and a duration), "stsd", "stsz", "stco" or "co64",
    // "stts" and "stsc"; the track is complete at 6.
    uint32_t requiredBoxes;

    uint32_t descriptionCount;
    MP4SampleEntry* descriptions;
    // Followed by one sentinel entry (first chunk 0xFFFFFFFF, no samples).
    uint32_t chunkMapCount;
    MP4ChunkMapEntry* chunkMap;
    // One entry holding the common size when the box gives one size for every sample.
    uint32_t sampleSizeCount;
    uint32_t* sampleSizes;
    uint32_t chunkOffsetCount;
    uint64_t* chunkOffsets;
    uint32_t decodingTimeCount;
    MP4TimeEntry* decodingTimes;
    uint32_t compositionCount;
    MP4CompositionEntry* compositionOffsets;
    uint32_t syncCount;
    MP4SyncEntry* syncSamples;

    uint32_t timescale;
    uint64_t duration;
    uint16_t language; // packed ISO 639-2/T

    // The sample cursor of `MP4File::getNextMessage`.
    uint64_t decodeTime; // of the next sample, in track units
    uint64_t nextOffset;
    uint32_t chunkIndex;
    uint32_t sampleInChunk; // samples of the current chunk already delivered
    uint32_t sampleIndex;   // over the whole track
    uint32_t chunkMapIndex;
    uint32_t compositionIndex;
    uint32_t compositionTaken;
    uint32_t syncIndex;
    uint32_t decodingTimeTaken;
    uint32_t decodingTimeIndex;
    uint32_t samplesInChunk;
    int32_t currentDescription; // 1-based; -1 when the track opens
    uint8_t kind;               // MP4MessageKind
    uint8_t videoLike;
};

enum MP4DataType : uint32_t {
    MP4DataImplicit = 0,
    MP4DataText = 1,
    MP4DataJpeg = 13,
    MP4DataPng = 14,
    MP4DataInteger = 21,
};

struct MP4MetadataItem {
    uint32_t key;
    uint32_t dataType; // MP4DataType
    uint32_t valueCount;
    int32_t values[64];
    char* text; // NUL-terminated, owned
    uint32_t textLength; // the bytes read, which a UTF-16 text may hold NULs among
    uint64_t binaryLength;
    uint8_t* binary; // owned
    uint16_t language;
};

struct MP4Chapter {
    uint64_t startTime;
    char title[256]; // NUL-terminated
};

struct MP4DownloadEntry {
    uint32_t rate;
    uint32_t initialDelay;
};

enum MP4MessageKind : uint8_t {
    MP4MessageNone = 0, // skipped
    MP4MessageAmf0 = 1,
    MP4MessageAmf3 = 2,
    MP4MessageVp6 = 3,
    MP4MessageVp6Alpha = 4,
    MP4MessageAvc = 5,
    MP4MessageAvcConfig = 6,
    MP4MessageAvcEnd = 7, // size 0
    MP4MessageMp3 = 8,
    MP4MessageAacConfig = 9,
    MP4MessageAac = 10,
    MP4MessageText = 11,
    MP4MessageImage = 12,
};

enum MP4FrameType : uint8_t {
    MP4FrameNone = 0,
    MP4FrameKey = 1,
    MP4FrameSync = 2, // a sync sample of a track that is not video-like
};

struct MP4MessageInfo {
    uint64_t offset;
    uint32_t size;
    int32_t time;              // decode time, ms
    int32_t compositionOffset; // presentation minus decode time, ms
    uint8_t kind;              // MP4MessageKind
    uint8_t track;
    uint8_t flags; // bits 0-1 the MP4FrameType
};

class MP4File final : public ISOFile {
public:
    static constexpr uint32_t kMaxTracks = 64;
    static constexpr uint32_t kMaxItems = 256;

    MP4File();
    ~MP4File() override;
    // One fixed-size object in the plain allocator, zeroed.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    bool parseBoxes(BaseIO* source, int64_t totalLength, int64_t end) override;
    // The next message in decode-time order; false when none is left.
    bool getNextMessage(MP4MessageInfo* out);

    void reset();
    static void clearTrack(MP4Track* track);

    // The data messages of the parsed file, owned by the caller (`Gelmo::systemFree`):
    // "onMetaData", "onImageData" of one image sample and "onTextData" of one timed-text
    // sample. The last two answer null for a track index not below the track count.
    uint8_t* buildOnMetaData(bool amf3Form, uint32_t* length);
    uint8_t* buildOnImageData(uint32_t trackIndex, bool amf3Form, const uint8_t* sample, uint32_t sampleLength,
                              uint32_t* length);
    uint8_t* buildOnTextData(uint32_t trackIndex, bool amf3Form, const uint8_t* sample, uint32_t sampleLength,
                             uint32_t* length);

    bool isInvalid() const { return m_invalid != 0; }
    bool isMoovParsed() const { return m_moovParsed != 0; }
    bool hasAac() const { return m_hasAac != 0; }
    bool hasAvc() const { return m_hasAvc != 0; }
    bool hasVideo() const { return m_hasVideo != 0; }
    bool hasAudio() const { return m_hasAudio != 0; }
    bool hasDataTrack() const { return m_hasData != 0; }
    bool hasTextTrack() const { return m_hasText != 0; }
    bool hasImageTrack() const { return m_hasImage != 0; }
    uint32_t avcProfile() const { return m_avcProfile; }
    uint32_t avcLevel() const { return m_avcLevel; }
    uint32_t aacObjectType() const { return m_aacObjectType; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    uint32_t trackCount() const { return m_trackCount; }
    const MP4Track& track(uint32_t index) const { return m_tracks[index]; }
    uint32_t itemCount() const { return m_itemCount; }
    const MP4MetadataItem& item(uint32_t index) const { return m_items[index]; }
    uint32_t chapterCount() const { return m_chapterCount; }
    const MP4Chapter* chapters() const { return m_chapters; }
    uint32_t downloadCount() const { return m_downloadCount; }
    const MP4DownloadEntry* downloads() const { return m_downloads; }
    uint32_t movieTimescale() const { return m_movieTimescale; }
    uint64_t totalMessageCount() const { return m_totalMessageCount; }
    uint64_t moovPosition() const { return m_moovPosition; }
    int64_t totalLength() const { return m_totalLength; }

    static bool isComplete(const MP4Track& track) { return track.requiredBoxes == 6; }

private:
    struct Box;

    bool handleBox(BaseIO* source, const Box& box, uint8_t* readError, bool* leave, bool* result);
    bool handleContainer(BaseIO* source, const Box& box, uint8_t* readError, bool* result);
    MP4Track* currentTrack() { return m_trackCount ? &m_tracks[m_trackCount - 1] : nullptr; }

    bool readMovieHeader(BaseIO* source, const Box& box, uint8_t* readError);
    bool readTrackHeader(BaseIO* source, MP4Track& track, uint8_t* readError);
    bool readMediaHeader(BaseIO* source, MP4Track& track, uint8_t* readError);
    bool readSampleTable(BaseIO* source, const Box& box, MP4Track& track, uint8_t* readError);
    bool readSampleSizes(BaseIO* source, const Box& box, MP4Track& track, uint8_t* readError);

    bool readDescriptions(BaseIO* source, const Box& box, MP4Track& track, uint8_t* readError);
    bool readDescription(BaseIO* source, MP4Track& track, MP4SampleEntry& entry, int64_t entryStart,
                         int64_t entrySize, uint8_t* readError);
    void readVideoDescription(BaseIO* source, MP4Track& track, MP4SampleEntry& entry, int64_t entrySize,
                              uint8_t* readError);
    void readAudioDescription(BaseIO* source, MP4Track& track, MP4SampleEntry& entry, int64_t entrySize,
                              uint8_t* readError);
    void readTimedTextDescription(BaseIO* source, MP4SampleEntry& entry, uint8_t* readError);
    void scanDescription(BaseIO* source, int64_t rest, uint32_t wanted);
    bool readAvcConfiguration(BaseIO* source, const Box& box, uint8_t* readError);
    void readAacConfiguration(BaseIO* source, MP4Track& track, uint8_t* readError);

    bool readDownloadInfo(BaseIO* source, const Box& box, uint8_t* readError);
    bool readChapters(BaseIO* source, uint8_t* readError);
    void readItemList(BaseIO* source, const Box& box, uint8_t* readError);
    void readDataChild(BaseIO* source, uint32_t key, int64_t left, uint8_t* readError);
    bool readAssetString(BaseIO* source, const Box& box, uint8_t* readError);

    void countMessages();
    bool nextSample(MP4Track& track, uint32_t index, MP4MessageInfo* out, bool* ended);
    bool endOfSequence(MP4MessageInfo* out);
    uint32_t clampSize(uint64_t size) const;

    // Progressive-download hints ("pdin").
    uint32_t m_downloadCount = 0;
    MP4DownloadEntry* m_downloads = nullptr;
    uint32_t m_chapterCount = 0;
    MP4Chapter* m_chapters = nullptr;

    uint8_t m_invalid = 0; // the structure is wrong and will never parse
    uint8_t m_moovParsed = 0;
    uint8_t m_hasAac = 0;
    uint8_t m_hasAvc = 0;
    uint8_t m_hasVideo = 0;
    uint8_t m_hasAudio = 0;
    uint8_t m_hasData = 0;
    uint8_t m_hasText = 0;
    uint8_t m_hasImage = 0;

    uint32_t m_avcProfile = 0;
    uint32_t m_avcLevel = 0;
    uint32_t m_aacObjectType = 0;
    // The display size of the last video description read.
    int32_t m_width = 0;
    int32_t m_height = 0;

    MP4MetadataItem m_items[kMaxItems];
    MP4Track m_tracks[kMaxTracks];

    uint32_t m_itemCount = 0;
    uint32_t m_trackCount = 0;
    uint32_t m_movieTimescale = 0;
    uint64_t m_totalMessageCount = 0;
    // The first byte of the movie box's payload; 0 while none has been seen.
    uint64_t m_moovPosition = 0;
    int64_t m_totalLength = -1;
    // Set only while an "stsd" box is being read.
    MP4SampleEntry* m_currentDescription = nullptr;
};

// The search for the XMP packet of an ISO base media file: a top-level "uuid" box of the
// XMP identifier among the boxes before the movie box and the "uuid" boxes right after
// it. The same three outcomes as `MP4File` (true once found; false while more data may
// still hold it; false with done set when it never will).
class XMPFile final : public ISOFile {
public:
    // The largest packet kept.
    static constexpr int64_t kMaxPacket = 67'108'863;

    XMPFile();
    ~XMPFile() override;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    bool parseBoxes(BaseIO* source, int64_t totalLength, int64_t end) override;
    void reset();

    bool isDone() const { return m_done != 0; }
    bool isFound() const { return m_found != 0; }
    // The packet bytes followed by four zero bytes; null until found.
    const uint8_t* packet() const { return m_packet; }
    uint32_t packetLength() const { return m_packetLength; }

    // "onXMPData" with the packet as its "data" string; owned by the caller.
    uint8_t* buildOnXMPData(bool amf3Form, uint32_t* length);

private:
    uint8_t m_done = 0;
    uint8_t m_found = 0;
    uint8_t* m_packet = nullptr;
    uint32_t m_packetLength = 0;
};

} // namespace media
