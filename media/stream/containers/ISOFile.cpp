#include "media/stream/containers/ISOFile.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace media {

namespace {

using Gelmo::AllocFlags;

// Bounds that keep every table at a size the player can allocate at once.
constexpr uint32_t kMaxDescriptions = 155'344;
constexpr uint32_t kMaxTableEntries = 1'398'101;
constexpr uint32_t kMaxSampleSizes = 4'194'304;
constexpr uint32_t kMaxDownloadEntries = 2'097'151;
constexpr uint64_t kMaxMessages = 16'777'216;
constexpr uint32_t kMaxSampleSize = 16'777'216;
constexpr int64_t kMaxText = 65'535;
constexpr int64_t kMaxBinary = 4'194'304;
constexpr uint32_t kMaxSpecificInfo = 1'048'576;

template <class T>
T* allocTable(size_t count, bool zeroed = false)
{
    return static_cast<T*>(Gelmo::systemAlloc(sizeof(T) * count, zeroed ? AllocFlags::Zero : AllocFlags::None));
}

bool skip(BaseIO* source, int64_t count)
{
    return source->seekTo(count, SeekCurrent);
}

// Reads `bytes` into `destination`; the missing bytes of a failed or short read are zeros
// and set `*readError`.
void readBytes(BaseIO* source, void* destination, uint32_t bytes, uint8_t* readError)
{
    uint32_t got = 0;
    if (!source->read(destination, bytes, &got))
        got = 0;
    if (got < bytes) {
        std::memset(static_cast<uint8_t*>(destination) + got, 0, bytes - got);
        *readError = 1;
    }
}

// Reads a table's big-endian fields in blocks rather than one call per field: after a
// short read every further field is 0 and the read-error byte is set.
class TableReader {
public:
    TableReader(BaseIO* source, uint64_t bytes, uint8_t* readError) : m_source(source), m_remaining(bytes), m_readError(readError) {}

    uint32_t u32() { return uint32_t(take(4)); }
    uint64_t u64() { return take(8); }

private:
    uint64_t take(uint32_t width)
    {
        uint64_t value = 0;
        for (uint32_t i = 0; i < width; ++i) {
            if (m_at == m_length && !refill())
                return value << (8 * (width - i));
            value = value << 8 | m_buffer[m_at++];
        }
        return value;
    }

    bool refill()
    {
        m_at = 0;
        m_length = 0;
        if (m_remaining == 0)
            return false;
        const uint32_t want = uint32_t(std::min<uint64_t>(m_remaining, sizeof m_buffer));
        uint32_t got = 0;
        if (!m_source->read(m_buffer, want, &got))
            got = 0;
        if (got < want) {
            *m_readError = 1;
            m_remaining = 0;
        } else {
            m_remaining -= got;
        }
        m_length = got;
        return got != 0;
    }

    BaseIO* m_source;
    uint64_t m_remaining;
    uint8_t* m_readError;
    uint8_t m_buffer[4096];
    uint32_t m_at = 0;
    uint32_t m_length = 0;
};

bool isAvcFormat(uint32_t format)
{
    return format == fourCC("avc1") || format == fourCC("H264") || format == fourCC("h264");
}

bool isVp6Format(uint32_t format)
{
    return format == fourCC("VP6F") || format == fourCC("VP6A") || (format >= fourCC("VP60") && format <= fourCC("VP62"));
}

uint8_t kindOf(uint32_t format)
{
    if (format == fourCC("amf0"))
        return MP4MessageAmf0;
    if (format == fourCC("amf3"))
        return MP4MessageAmf3;
    if (format == fourCC("VP6A"))
        return MP4MessageVp6Alpha;
    if (isVp6Format(format))
        return MP4MessageVp6;
    if (isAvcFormat(format))
        return MP4MessageAvc;
    if (format == fourCC(".mp3"))
        return MP4MessageMp3;
    if (format == fourCC("mp4a"))
        return MP4MessageAac;
    if (format == fourCC("text") || format == fourCC("tx3g"))
        return MP4MessageText;
    if (format == fourCC("jpeg") || format == fourCC("png ") || format == fourCC("gif "))
        return MP4MessageImage;
    return MP4MessageNone;
}

bool isVideoLike(uint8_t kind)
{
    return kind == MP4MessageVp6 || kind == MP4MessageVp6Alpha || kind == MP4MessageAvc || kind == MP4MessageImage;
}

int32_t milliseconds(double units, uint32_t timescale)
{
    return int32_t(std::lrint(units / timescale * 1000.0));
}

// One coordinate of the track matrix in 32-bit wrapping arithmetic, as the writers of
// rotated tracks expect: (p·m + q·n + 0x8000) / 65536, truncating toward zero.
int32_t mapThroughMatrix(uint32_t p, int32_t m, uint32_t q, int32_t n)
{
    const uint32_t sum = uint32_t(int64_t(p) * m) + uint32_t(int64_t(q) * n) + 0x8000u;
    return int32_t(sum) / 65536;
}

bool needsTrack(uint32_t type)
{
    switch (type) {
    case fourCC("tkhd"):
    case fourCC("mdhd"):
    case fourCC("stsd"):
    case fourCC("stts"):
    case fourCC("ctts"):
    case fourCC("stsc"):
    case fourCC("stsz"):
    case fourCC("stco"):
    case fourCC("co64"):
    case fourCC("stss"):
    case fourCC("esds"):
    case fourCC("chpl"):
        return true;
    default:
        return false;
    }
}

bool isContainer(uint32_t type)
{
    switch (type) {
    case fourCC("moov"):
    case fourCC("trak"):
    case fourCC("mdia"):
    case fourCC("minf"):
    case fourCC("stbl"):
    case fourCC("udta"):
    case fourCC("meta"):
        return true;
    default:
        return false;
    }
}

} // namespace

uint64_t ISOFile::readUInt(BaseIO* source, int width, uint8_t* readError)
{
    if (width == 0)
        return 0;
    uint8_t bytes[8];
    uint32_t got = 0;
    if (width < 0 || width > 8 || !source->read(bytes, uint32_t(width), &got) || got < uint32_t(width)) {
        *readError = 1;
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// One box header as the loop read it.
struct MP4File::Box {
    int64_t start = 0;
    int64_t end = 0;
    int64_t payload = 0;
    uint32_t type = 0;
};

// What a handler tells the box loop.
enum class Next { Continue, Exit, False, True };

void* MP4File::operator new(size_t size)
{
    return Gelmo::systemAlloc(size, AllocFlags::Zero);
}

void MP4File::operator delete(void* block)
{
    Gelmo::systemFree(block);
}

MP4File::MP4File()
{
    std::memset(m_items, 0, sizeof m_items);
    std::memset(m_tracks, 0, sizeof m_tracks);
    for (MP4Track& track : m_tracks) {
        track.matrix[0] = 0x10000;
        track.matrix[4] = 0x10000;
        track.matrix[8] = 0x40000000;
    }
    reset();
}

MP4File::~MP4File()
{
    reset();
    for (uint32_t i = kMaxTracks; i-- > 0;)
        clearTrack(&m_tracks[i]);
}

void MP4File::reset()
{
    for (uint32_t i = 0; i < m_trackCount; ++i)
        clearTrack(&m_tracks[i]);
    for (uint32_t i = 0; i < m_itemCount; ++i) {
        Gelmo::systemFree(m_items[i].text);
        Gelmo::systemFree(m_items[i].binary);
        std::memset(&m_items[i], 0, sizeof m_items[i]);
    }
    Gelmo::systemFree(m_chapters);
    m_chapters = nullptr;
    m_chapterCount = 0;
    Gelmo::systemFree(m_downloads);
    m_downloads = nullptr;
    m_downloadCount = 0;
    m_itemCount = 0;
    m_trackCount = 0;
    m_movieTimescale = 0;
    m_moovPosition = 0;
    m_currentDescription = nullptr;
    m_invalid = m_moovParsed = m_hasAac = m_hasAvc = m_hasVideo = m_hasAudio = 0;
    m_hasData = m_hasText = m_hasImage = 0;
    m_avcProfile = m_avcLevel = m_aacObjectType = 0;
    m_message = nullptr;
    m_messageCapacity = 0;
    m_messageLength = 0;
}

void MP4File::clearTrack(MP4Track* track)
{
    for (uint32_t i = 0; track->descriptions && i < track->descriptionCount; ++i)
        Gelmo::systemFree(track->descriptions[i].fonts);
    Gelmo::systemFree(track->descriptions);
    Gelmo::systemFree(track->chunkMap);
    Gelmo::systemFree(track->sampleSizes);
    Gelmo::systemFree(track->chunkOffsets);
    Gelmo::systemFree(track->decodingTimes);
    Gelmo::systemFree(track->compositionOffsets);
    Gelmo::systemFree(track->syncSamples);
    std::memset(track, 0, sizeof *track);
}

bool MP4File::parseBoxes(BaseIO* source, int64_t totalLength, int64_t end)
{
    if (m_invalid)
        return false;
    const bool topLevel = end == -1;
    if (topLevel) {
        reset();
        if (!source->seekTo(0, SeekBegin) || !source->size(&end))
            return false;
    }
    m_totalLength = totalLength;
    uint8_t readError = 0;
    const auto exitValue = [&] { return topLevel ? m_moovParsed != 0 : true; };

    for (;;) {
        int64_t position = 0;
        if (!source->tell(&position))
            return false;
        if (totalLength >= 0 && position >= totalLength - 1 && m_moovPosition == 0) {
            m_invalid = 1;
            return exitValue();
        }
        if (position == end)
            return exitValue();

        Box box;
        box.start = position;
        uint64_t size = readUInt(source, 4, &readError);
        box.type = uint32_t(readUInt(source, 4, &readError));
        int64_t header = 8;
        if (size == 0) {
            // The box runs to the end of its level.
            if (!source->seekTo(end, SeekBegin))
                return false;
            return exitValue();
        }
        if (size == 1) {
            size = readUInt(source, 8, &readError);
            if (size >> 63) {
                m_invalid = 1;
                return false;
            }
            header = 16;
        }
        if (readError)
            return false;
        // A box smaller than its own header would hand its handler a negative payload,
        // and one of size 0 in the 64-bit field would be read again for ever.
        if (size < uint64_t(header) || size > uint64_t(std::numeric_limits<int64_t>::max() - box.start)) {
            m_invalid = 1;
            return false;
        }
        box.end = box.start + int64_t(size);
        box.payload = int64_t(size) - header;

        bool result = false;
        bool leave = false;
        if (!handleBox(source, box, &readError, &leave, &result))
            return false;
        if (leave)
            return result ? true : exitValue();

        int64_t here = 0;
        if (!source->tell(&here) || !skip(source, box.end - here))
            return false;
        if (readError)
            return exitValue();
    }
}

// Answers false for the loop's plain false; `*leave` with `*result` true for a true
// result, with `*result` false for the exit value.
bool MP4File::handleBox(BaseIO* source, const Box& box, uint8_t* readError, bool* leave, bool* result)
{
    const auto outcome = [&](Next next) {
        switch (next) {
        case Next::Continue:
            return true;
        case Next::Exit:
            *leave = true;
            *result = false;
            return true;
        case Next::True:
            *leave = true;
            *result = true;
            return true;
        case Next::False:
            return false;
        }
        return false;
    };

    if (isContainer(box.type)) {
        bool moovDone = false;
        if (!handleContainer(source, box, readError, &moovDone))
            return false;
        return outcome(moovDone ? Next::True : Next::Continue);
    }

    MP4Track* track = currentTrack();
    if (needsTrack(box.type) && !track) {
        m_invalid = 1;
        return false;
    }

    switch (box.type) {
    case fourCC("mvhd"):
        return readMovieHeader(source, box, readError);
    case fourCC("tkhd"):
        return readTrackHeader(source, *track, readError);
    case fourCC("mdhd"):
        return readMediaHeader(source, *track, readError);
    case fourCC("stts"):
    case fourCC("ctts"):
    case fourCC("stsc"):
    case fourCC("stco"):
    case fourCC("co64"):
    case fourCC("stss"):
        return readSampleTable(source, box, *track, readError);
    case fourCC("stsz"):
        return readSampleSizes(source, box, *track, readError);
    case fourCC("stsd"):
        return readDescriptions(source, box, *track, readError);
    case fourCC("avcC"):
        if (!m_currentDescription)
            return outcome(Next::Exit);
        if (!readAvcConfiguration(source, box, readError))
            return false;
        return outcome(Next::Exit);
    case fourCC("esds"):
        if (!m_currentDescription)
            return true;
        readAacConfiguration(source, *track, readError);
        return outcome(Next::Exit);
    case fourCC("pdin"):
        return readDownloadInfo(source, box, readError);
    case fourCC("chpl"):
        return readChapters(source, readError);
    case fourCC("ilst"):
        readItemList(source, box, readError);
        return true;
    case fourCC("titl"):
    case fourCC("dscp"):
    case fourCC("cprt"):
    case fourCC("auth"):
        return readAssetString(source, box, readError);
    default:
        return true;
    }
}

// `*moovDone` when the movie box was read whole.
bool MP4File::handleContainer(BaseIO* source, const Box& box, uint8_t* readError, bool* moovDone)
{
    const bool moov = box.type == fourCC("moov");
    if (box.type == fourCC("trak")) {
        if (m_trackCount == kMaxTracks)
            return false;
        MP4Track& track = m_tracks[m_trackCount++];
        track.timescale = m_movieTimescale;
        track.currentDescription = -1;
    } else if (box.type == fourCC("meta")) {
        readUInt(source, 4, readError); // version and flags
    }
    if (*readError)
        return false;
    if (moov) {
        int64_t position = 0;
        if (!source->tell(&position))
            return false;
        m_moovPosition = uint64_t(position);
        int64_t available = 0;
        if (!source->size(&available) || available < box.end) {
            if (m_totalLength >= 0 && m_totalLength < box.end)
                m_invalid = 1;
            return false;
        }
    }
    if (!parseBoxes(source, m_totalLength, box.end) || *readError)
        return false;
    if (moov) {
        // A fault deep inside (an "avcC" of another version) leaves the levels above it
        // going on; the movie box still counts as unreadable.
        if (m_invalid)
            return false;
        countMessages();
        if (m_totalMessageCount >= kMaxMessages)
            return false;
        m_moovParsed = 1;
        *moovDone = true;
    }
    return true;
}

bool MP4File::readMovieHeader(BaseIO* source, const Box&, uint8_t* readError)
{
    if (m_movieTimescale != 0) {
        m_invalid = 1;
        return false;
    }
    const uint64_t version = readUInt(source, 1, readError);
    if (version > 1)
        return true;
    if (!skip(source, version == 0 ? 11 : 19))
        return false;
    m_movieTimescale = uint32_t(readUInt(source, 4, readError));
    return true;
}

bool MP4File::readTrackHeader(BaseIO* source, MP4Track& track, uint8_t* readError)
{
    const uint64_t version = readUInt(source, 1, readError);
    if (version > 1)
        return true;
    if (!skip(source, 3 + (version == 0 ? 20 : 32)) || !skip(source, 16))
        return false;
    for (int32_t& value : track.matrix)
        value = int32_t(uint32_t(readUInt(source, 4, readError)));
    return true;
}

bool MP4File::readMediaHeader(BaseIO* source, MP4Track& track, uint8_t* readError)
{
    if (track.duration != 0) {
        m_invalid = 1;
        return false;
    }
    const uint64_t version = readUInt(source, 1, readError);
    if (version > 1)
        return true;
    if (!skip(source, version == 0 ? 11 : 19))
        return false;
    const uint32_t timescale = uint32_t(readUInt(source, 4, readError));
    const uint64_t duration = readUInt(source, version == 0 ? 4 : 8, readError);
    if (duration >> 63) {
        m_invalid = 1;
        return false;
    }
    track.timescale = timescale;
    track.duration = duration;
    if (timescale == 0 || duration == 0)
        return true;
    track.language = uint16_t(readUInt(source, 2, readError));
    ++track.requiredBoxes;
    return true;
}

bool MP4File::readSampleTable(BaseIO* source, const Box& box, MP4Track& track, uint8_t* readError)
{
    if (readUInt(source, 1, readError) != 0)
        return true;
    if (!skip(source, 3))
        return false;
    const uint32_t count = uint32_t(readUInt(source, 4, readError));
    if (count == 0 && box.type == fourCC("stss"))
        return true;
    if (count == 0 || count > kMaxTableEntries) {
        if (!*readError)
            m_invalid = 1;
        return false;
    }
    const bool second = (box.type == fourCC("stts") && track.decodingTimeCount)
        || (box.type == fourCC("ctts") && track.compositionCount) || (box.type == fourCC("stsc") && track.chunkMapCount)
        || ((box.type == fourCC("stco") || box.type == fourCC("co64")) && track.chunkOffsetCount)
        || (box.type == fourCC("stss") && track.syncCount);
    if (second) {
        m_invalid = 1;
        return false;
    }

    switch (box.type) {
    case fourCC("stts"): {
        TableReader in(source, uint64_t(count) * 8, readError);
        track.decodingTimes = allocTable<MP4TimeEntry>(count);
        track.decodingTimeCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            MP4TimeEntry& entry = track.decodingTimes[i];
            entry.sampleCount = in.u32();
            entry.sampleDelta = in.u32();
            if (entry.sampleDelta >> 31)
                entry.sampleDelta = 0;
        }
        ++track.requiredBoxes;
        return true;
    }
    case fourCC("ctts"): {
        TableReader in(source, uint64_t(count) * 8, readError);
        track.compositionOffsets = allocTable<MP4CompositionEntry>(count);
        track.compositionCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            track.compositionOffsets[i].sampleCount = in.u32();
            track.compositionOffsets[i].offset = int32_t(in.u32());
        }
        return true;
    }
    case fourCC("stsc"): {
        TableReader in(source, uint64_t(count) * 12, readError);
        track.chunkMap = allocTable<MP4ChunkMapEntry>(size_t(count) + 1);
        track.chunkMapCount = count;
        uint64_t samples = 0;
        for (uint32_t i = 0; i < count; ++i) {
            MP4ChunkMapEntry& entry = track.chunkMap[i];
            entry.firstChunk = in.u32() - 1;
            entry.samplesPerChunk = in.u32();
            entry.descriptionIndex = in.u32();
            samples += entry.samplesPerChunk;
        }
        track.chunkMap[count] = {0xFFFFFFFFu, 0, 0};
        if (samples >= kMaxMessages) {
            m_invalid = 1;
            return false;
        }
        ++track.requiredBoxes;
        return true;
    }
    case fourCC("stco"):
    case fourCC("co64"): {
        const bool wide = box.type == fourCC("co64");
        TableReader in(source, uint64_t(count) * (wide ? 8 : 4), readError);
        track.chunkOffsets = allocTable<uint64_t>(count);
        track.chunkOffsetCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t offset = wide ? in.u64() : in.u32();
            if (offset >> 63) {
                m_invalid = 1;
                return false;
            }
            track.chunkOffsets[i] = offset;
        }
        ++track.requiredBoxes;
        return true;
    }
    case fourCC("stss"): {
        TableReader in(source, uint64_t(count) * 4, readError);
        track.syncSamples = allocTable<MP4SyncEntry>(count);
        track.syncCount = count;
        for (uint32_t i = 0; i < count; ++i)
            track.syncSamples[i] = {in.u32(), 0, 0};
        return true;
    }
    default:
        return true;
    }
}

bool MP4File::readSampleSizes(BaseIO* source, const Box& box, MP4Track& track, uint8_t* readError)
{
    if (track.sampleSizeCount != 0) {
        m_invalid = 1;
        return false;
    }
    if (readUInt(source, 1, readError) != 0)
        return true;
    if (!skip(source, 3))
        return false;
    const uint32_t commonSize = uint32_t(readUInt(source, 4, readError));
    const uint32_t sampleCount = uint32_t(readUInt(source, 4, readError));
    const int64_t room = std::max<int64_t>(0, (box.payload - 12) / 4);
    const uint32_t usable = uint32_t(std::min<int64_t>(sampleCount, room));
    if ((usable == 0 && commonSize == 0) || usable > kMaxSampleSizes) {
        if (!*readError)
            m_invalid = 1;
        return false;
    }
    if (commonSize >= kMaxSampleSize) {
        m_invalid = 1;
        return false;
    }
    if (commonSize != 0) {
        track.sampleSizes = allocTable<uint32_t>(1);
        track.sampleSizes[0] = commonSize;
        track.sampleSizeCount = 1;
    } else {
        TableReader in(source, uint64_t(usable) * 4, readError);
        track.sampleSizes = allocTable<uint32_t>(usable);
        track.sampleSizeCount = usable;
        for (uint32_t i = 0; i < usable; ++i)
            track.sampleSizes[i] = in.u32();
    }
    ++track.requiredBoxes;
    return true;
}

// Sample descriptions.

bool MP4File::readDescriptions(BaseIO* source, const Box&, MP4Track& track, uint8_t* readError)
{
    if (track.descriptionCount != 0) {
        m_invalid = 1;
        return false;
    }
    if (readUInt(source, 1, readError) != 0)
        return true;
    if (!skip(source, 3))
        return false;
    const uint32_t count = uint32_t(readUInt(source, 4, readError));
    if (count < 1 || count > kMaxDescriptions) {
        if (!*readError)
            m_invalid = 1;
        return false;
    }
    track.descriptions = allocTable<MP4SampleEntry>(count, true);
    track.descriptionCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        MP4SampleEntry& entry = track.descriptions[i];
        m_currentDescription = &entry;
        int64_t entryStart = 0;
        if (!source->tell(&entryStart)) {
            m_currentDescription = nullptr;
            return false;
        }
        const int64_t entrySize = int64_t(readUInt(source, 4, readError));
        entry.format = uint32_t(readUInt(source, 4, readError));
        readUInt(source, 4, readError);
        entry.dataReference = uint32_t(readUInt(source, 4, readError));
        const bool read = readDescription(source, track, entry, entryStart, entrySize, readError);
        if (!read || !source->seekTo(entryStart + entrySize, SeekBegin)) {
            m_currentDescription = nullptr;
            return false;
        }
    }
    m_currentDescription = nullptr;
    ++track.requiredBoxes;
    return true;
}

bool MP4File::readDescription(BaseIO* source, MP4Track& track, MP4SampleEntry& entry, int64_t entryStart,
                              int64_t entrySize, uint8_t* readError)
{
    const uint32_t format = entry.format;
    const auto skipRest = [&] { return source->seekTo(entryStart + entrySize, SeekBegin); };

    if (isAvcFormat(format) || isVp6Format(format)) {
        readVideoDescription(source, track, entry, entrySize, readError);
        return true;
    }
    if (format == fourCC("mp4a") || format == fourCC(".mp3")) {
        readAudioDescription(source, track, entry, entrySize, readError);
        return true;
    }
    if (format == fourCC("text")) {
        track.isText = 1;
        track.usable = 1;
        m_hasText = 1;
        return skipRest();
    }
    if (format == fourCC("tx3g")) {
        track.isText = 1;
        track.usable = 1;
        readTimedTextDescription(source, entry, readError);
        m_hasText = 1;
        return true;
    }
    if (format == fourCC("amf0") || format == fourCC("amf3")) {
        if (!m_hasData) {
            track.usable = 1;
            m_hasData = 1;
        }
        return true;
    }
    if (format == fourCC("jpeg") || format == fourCC("png ") || format == fourCC("gif ")) {
        track.usable = 1;
        m_hasImage = 1;
        return skipRest();
    }
    return skipRest();
}

void MP4File::readVideoDescription(BaseIO* source, MP4Track& track, MP4SampleEntry& entry, int64_t entrySize,
                                   uint8_t* readError)
{
    track.isVideo = 1;
    skip(source, 16);
    const uint32_t width = uint32_t(readUInt(source, 2, readError));
    const uint32_t height = uint32_t(readUInt(source, 2, readError));
    const int32_t* m = track.matrix; // a, b, u, c, d, v, x, y, w
    entry.width = mapThroughMatrix(width, m[0], height, m[3]);
    entry.height = mapThroughMatrix(height, m[4], width, m[1]);
    m_width = entry.width;
    m_height = entry.height;
    skip(source, 8);
    const uint64_t reserved = readUInt(source, 4, readError);
    const uint64_t frameCount = readUInt(source, 2, readError);
    skip(source, 32);
    skip(source, 2);
    const uint64_t predefined = readUInt(source, 2, readError);
    if (reserved != 0 || frameCount != 1 || predefined != 0xFFFF) {
        m_currentDescription = nullptr;
        return;
    }
    const int64_t rest = entrySize - 86;
    if (entry.format == fourCC("avc1")) {
        if (rest >= 8)
            scanDescription(source, rest, fourCC("avcC"));
        return;
    }
    track.usable = 1;
    m_hasVideo = 1;
}

void MP4File::readAudioDescription(BaseIO* source, MP4Track& track, MP4SampleEntry& entry, int64_t entrySize,
                                   uint8_t* readError)
{
    track.isAudio = 1;
    const uint64_t version = readUInt(source, 2, readError);
    skip(source, 6);
    entry.channelCount = uint32_t(readUInt(source, 2, readError));
    entry.sampleSize = uint32_t(readUInt(source, 2, readError));
    skip(source, 4);
    entry.sampleRate = double(readUInt(source, 4, readError)) / 65536.0;
    int64_t used = 36;
    if (version == 1) {
        skip(source, 16);
        used = 52;
    }
    if (entry.format == fourCC(".mp3")) {
        if (!m_hasAudio) {
            track.usable = 1;
            m_hasAudio = 1;
        }
        return;
    }
    scanDescription(source, entrySize - used, fourCC("esds"));
}

void MP4File::readTimedTextDescription(BaseIO* source, MP4SampleEntry& entry, uint8_t* readError)
{
    const auto u = [&](int width) { return uint32_t(readUInt(source, width, readError)); };
    entry.displayFlags = u(4);
    entry.horizontalJustification = u(1);
    entry.verticalJustification = u(1);
    entry.backgroundColor = u(4);
    entry.boxTop = u(2);
    entry.boxLeft = u(2);
    entry.boxBottom = u(2);
    entry.boxRight = u(2);
    entry.styleStart = u(2);
    entry.styleEnd = u(2);
    entry.fontId = u(2);
    entry.faceStyle = u(1);
    entry.fontSize = u(1);
    entry.textColor = u(4);
    skip(source, 8); // the font table's box header
    const uint32_t count = u(2);
    if (count == 0)
        return;
    entry.fonts = allocTable<MP4Font>(count, true);
    entry.fontCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        MP4Font& font = entry.fonts[i];
        font.id = u(2);
        const uint32_t length = u(1);
        readBytes(source, font.name, length, readError);
        font.name[length] = 0;
    }
}

// The configuration box sits where its writer put it among a description's extensions,
// so the rest of the description is searched for its type. The search ends at the first
// seek or read that fails or comes short: a description claiming far more than the data
// holds would otherwise cost one seek and read per claimed byte.
void MP4File::scanDescription(BaseIO* source, int64_t rest, uint32_t wanted)
{
    int64_t start = 0;
    if (rest <= 0 || !source->tell(&start))
        return;
    const int64_t end = start + rest;
    for (int64_t at = start; at < end; ++at) {
        uint8_t scratch = 0;
        if (!source->seekTo(at, SeekBegin))
            break;
        const uint64_t code = readUInt(source, 4, &scratch);
        if (scratch)
            break;
        if (code == wanted) {
            if (source->seekTo(-8, SeekCurrent))
                parseBoxes(source, m_totalLength, end);
            break;
        }
    }
    source->seekTo(end, SeekBegin);
}

bool MP4File::readAvcConfiguration(BaseIO* source, const Box& box, uint8_t*)
{
    MP4SampleEntry& entry = *m_currentDescription;
    int64_t position = 0;
    if (!source->tell(&position))
        return false;
    entry.configPosition = uint64_t(position);
    entry.configLength = uint32_t(std::min<int64_t>(box.payload, 0xFFFFFFFF));
    uint8_t record[4];
    uint32_t got = 0;
    if (!source->read(record, 4, &got) || got < 4)
        return false;
    if (record[0] != 1) {
        m_invalid = 1;
        return false;
    }
    m_avcProfile = record[1];
    m_avcLevel = record[3];
    if (!m_hasAvc) {
        MP4Track& track = *currentTrack();
        track.usable = 1;
        m_hasAvc = 1;
        m_hasVideo = 1;
    }
    return true;
}

void MP4File::readAacConfiguration(BaseIO* source, MP4Track& track, uint8_t* readError)
{
    static constexpr uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                            16000, 12000, 11025, 8000,  0,     0,     0,     0};
    const auto byte = [&] { return uint32_t(readUInt(source, 1, readError)); };
    // A descriptor length: 7 bits a byte, most significant first, while bit 7 is set.
    const auto length = [&] {
        uint64_t value = 0;
        for (;;) {
            const uint32_t b = byte();
            value = std::min<uint64_t>(value << 7 | (b & 0x7F), uint64_t(1) << 40);
            if (!(b & 0x80) || *readError)
                return value;
        }
    };
    if (byte() != 0)
        return;
    skip(source, 3);
    if (byte() == 3) {
        length();
        skip(source, 3);
    } else {
        skip(source, 2);
    }
    if (byte() != 4)
        return;
    length();
    skip(source, 13);
    if (byte() != 5)
        return;
    const uint64_t infoLength = length();
    if (infoLength >= kMaxSpecificInfo)
        return;
    MP4SampleEntry& entry = *m_currentDescription;
    int64_t position = 0;
    source->tell(&position);
    entry.configPosition = uint64_t(position);
    entry.configLength = uint32_t(infoLength);
    const uint32_t b0 = byte();
    const uint32_t b1 = byte();
    m_aacObjectType = b0 >> 3;
    if (m_aacObjectType != 1 && m_aacObjectType != 2 && m_aacObjectType != 5)
        return;
    const uint32_t index = ((b0 & 7) << 1) | (b1 >> 7);
    if (index == 15) {
        const uint32_t c = byte();
        const uint32_t d = byte();
        const uint32_t e = byte();
        entry.sampleRate = double(((b1 & 0x7F) << 17) | (c << 9) | (d << 1) | (e >> 7));
        entry.channelCount = (e >> 3) & 0xF;
    } else {
        entry.sampleRate = double(kRates[index]);
        entry.channelCount = (b1 >> 3) & 0xF;
    }
    if (!m_hasAac) {
        track.usable = 1;
        m_hasAac = 1;
        m_hasAudio = 1;
    }
}

// Metadata boxes.

bool MP4File::readDownloadInfo(BaseIO* source, const Box& box, uint8_t* readError)
{
    if (m_downloadCount != 0) {
        // The level goes on, but every nested parse after this one fails at once.
        m_invalid = 1;
        return true;
    }
    if (readUInt(source, 1, readError) != 0)
        return true;
    if (!skip(source, 3))
        return false;
    const int64_t left = box.payload - 4;
    if (left < 0 || left % 8 != 0)
        return true;
    const int64_t count = left / 8;
    if (count < 1 || count > kMaxDownloadEntries) {
        m_invalid = 1;
        return false;
    }
    TableReader in(source, uint64_t(count) * 8, readError);
    m_downloads = allocTable<MP4DownloadEntry>(size_t(count));
    m_downloadCount = uint32_t(count);
    for (int64_t i = 0; i < count; ++i) {
        m_downloads[i].rate = in.u32();
        m_downloads[i].initialDelay = in.u32();
    }
    return true;
}

bool MP4File::readChapters(BaseIO* source, uint8_t* readError)
{
    if (m_chapterCount != 0)
        return true;
    if (readUInt(source, 1, readError) != 0)
        return true;
    if (!skip(source, 3))
        return false;
    const uint32_t count = uint32_t(readUInt(source, 1, readError));
    if (count == 0)
        return true;
    m_chapters = allocTable<MP4Chapter>(count, true);
    m_chapterCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        MP4Chapter& chapter = m_chapters[i];
        chapter.startTime = readUInt(source, 8, readError);
        if (chapter.startTime >> 63) {
            m_invalid = 1;
            return false;
        }
        const uint32_t length = uint32_t(readUInt(source, 1, readError));
        uint32_t got = 0;
        if (!source->read(chapter.title, length, &got) || got < length) {
            chapter.title[0] = 0;
            if (!*readError)
                m_invalid = 1;
            return false;
        }
        chapter.title[length] = 0;
    }
    return true;
}

void MP4File::readItemList(BaseIO* source, const Box& box, uint8_t* readError)
{
    for (int64_t left = box.payload; m_itemCount < kMaxItems && left >= 8;) {
        int64_t itemStart = 0;
        if (!source->tell(&itemStart))
            return;
        const int64_t size = int64_t(readUInt(source, 4, readError));
        const uint32_t key = uint32_t(readUInt(source, 4, readError));
        if (size == 0 || size > left)
            return;
        for (int64_t itemLeft = size - 8; m_itemCount < kMaxItems && itemLeft >= 8;) {
            int64_t childStart = 0;
            if (!source->tell(&childStart))
                return;
            const int64_t childSize = int64_t(readUInt(source, 4, readError));
            const uint32_t childType = uint32_t(readUInt(source, 4, readError));
            if (childSize > itemLeft)
                break;
            const int64_t used = std::max<int64_t>(childSize, 8);
            if (childType == fourCC("data"))
                readDataChild(source, key, used - 8, readError);
            if (!source->seekTo(childStart + used, SeekBegin))
                return;
            itemLeft -= used;
        }
        if (!source->seekTo(itemStart + size, SeekBegin))
            return;
        left -= size;
    }
}

void MP4File::readDataChild(BaseIO* source, uint32_t key, int64_t payload, uint8_t* readError)
{
    uint32_t dataType = uint32_t(readUInt(source, 4, readError));
    // Their writers mark them implicit or binary; they are always text.
    if (key == fourCC("egid") || key == fourCC("purl"))
        dataType = MP4DataText;
    MP4MetadataItem& item = m_items[m_itemCount];
    item.key = key;
    item.dataType = dataType;
    readUInt(source, 4, readError); // locale
    int64_t left = payload - 8;
    if (left <= 0)
        return;
    switch (dataType) {
    case MP4DataImplicit:
        if ((key == fourCC("trkn") || key == fourCC("disk")) && left >= 6) {
            readUInt(source, 2, readError);
            item.values[0] = int32_t(readUInt(source, 2, readError));
            item.values[1] = int32_t(readUInt(source, 2, readError));
            item.valueCount = 2;
            break;
        }
        [[fallthrough]];
    case MP4DataInteger: {
        uint32_t count = 0;
        for (; left > 0 && count < 64; ++count) {
            const int width = int(std::min<int64_t>(left, 4));
            item.values[count] = int32_t(uint32_t(readUInt(source, width, readError)));
            left -= width;
        }
        item.valueCount = count;
        break;
    }
    case MP4DataText: {
        const uint32_t length = uint32_t(std::min(left, kMaxText));
        item.text = allocTable<char>(size_t(length) + 1);
        readBytes(source, item.text, length, readError);
        item.text[length] = 0;
        item.textLength = length;
        break;
    }
    case MP4DataJpeg:
    case MP4DataPng: {
        const uint32_t length = uint32_t(std::min(left, kMaxBinary));
        item.binary = allocTable<uint8_t>(length);
        readBytes(source, item.binary, length, readError);
        item.binaryLength = length;
        break;
    }
    default:
        return;
    }
    ++m_itemCount;
}

bool MP4File::readAssetString(BaseIO* source, const Box& box, uint8_t* readError)
{
    if (m_itemCount >= kMaxItems)
        return true;
    if (readUInt(source, 1, readError) != 0)
        return true;
    if (!skip(source, 3))
        return false;
    MP4MetadataItem& item = m_items[m_itemCount];
    item.key = box.type;
    item.dataType = MP4DataText;
    item.language = uint16_t(readUInt(source, 2, readError));
    const uint32_t length = uint32_t(std::clamp<int64_t>(box.payload - 6, 0, kMaxText));
    item.text = allocTable<char>(size_t(length) + 1);
    uint32_t got = 0;
    if (!source->read(item.text, length, &got) || got < length) {
        // The item is not complete, so nothing would free its buffer.
        Gelmo::systemFree(item.text);
        item.text = nullptr;
        return false;
    }
    item.text[length] = 0;
    item.textLength = length;
    ++m_itemCount;
    return true;
}

// The message sequence.

uint32_t MP4File::clampSize(uint64_t size) const
{
    const uint64_t limit = m_totalLength > 0 ? uint64_t(m_totalLength) : kMaxMessages;
    return uint32_t(std::min<uint64_t>(size, std::min<uint64_t>(limit, 0xFFFFFFFFu)));
}

void MP4File::countMessages()
{
    uint64_t total = 0;
    for (uint32_t t = 0; t < m_trackCount; ++t) {
        MP4Track& track = m_tracks[t];
        if (!isComplete(track) || !track.usable || track.chunkOffsetCount == 0)
            continue;
        const uint64_t lastSync = track.syncCount ? track.syncSamples[track.syncCount - 1].sampleNumber : 0;
        uint32_t mapIndex = 0;
        uint32_t perChunk = 0;
        uint64_t sample = 0;
        uint64_t time = 0;
        uint32_t timeIndex = 0;
        uint32_t timeTaken = 0;
        uint32_t nextSync = 0;
        for (uint32_t chunk = 0; chunk < track.chunkOffsetCount; ++chunk) {
            while (mapIndex + 1 < track.chunkMapCount
                   && track.chunkMap[mapIndex + 1].firstChunk == track.chunkMap[mapIndex].firstChunk)
                ++mapIndex;
            if (track.chunkMap[mapIndex].firstChunk == chunk)
                perChunk = track.chunkMap[mapIndex++].samplesPerChunk;
            // Past the last sync sample nothing is filled in: the chunk only counts.
            if (track.syncCount == 0 || sample >= lastSync) {
                total += perChunk;
                sample += perChunk;
            } else {
                uint64_t offset = track.chunkOffsets[chunk];
                for (uint32_t i = 0; i < perChunk; ++i, ++sample) {
                    uint32_t duration = 0;
                    if (track.decodingTimeCount == 1) {
                        duration = track.decodingTimes[0].sampleDelta;
                    } else {
                        if (timeIndex < track.decodingTimeCount && timeTaken >= track.decodingTimes[timeIndex].sampleCount) {
                            ++timeIndex;
                            timeTaken = 0;
                        }
                        if (timeIndex < track.decodingTimeCount) {
                            duration = track.decodingTimes[timeIndex].sampleDelta;
                            ++timeTaken;
                        }
                    }
                    if (sample < lastSync && nextSync < track.syncCount && sample + 1 == track.syncSamples[nextSync].sampleNumber) {
                        track.syncSamples[nextSync].decodeTime = time;
                        track.syncSamples[nextSync].offset = offset;
                        ++nextSync;
                    }
                    offset += track.sampleSizeCount == 1 ? track.sampleSizes[0]
                        : sample < track.sampleSizeCount ? track.sampleSizes[sample]
                                                         : 0;
                    ++total;
                    time += duration;
                    if (total >= kMaxMessages)
                        break;
                }
            }
            // Too many for the loader's index: the parse fails whatever the rest holds.
            if (total >= kMaxMessages) {
                m_totalMessageCount = total;
                return;
            }
        }
    }
    if (m_hasAvc)
        total += 2;
    if (m_hasAac)
        total += 1;
    m_totalMessageCount = total;
}

bool MP4File::getNextMessage(MP4MessageInfo* out)
{
    for (;;) {
        if (m_trackCount == 0)
            return false;
        int picked = -1;
        double earliest = 0;
        for (uint32_t t = 0; t < m_trackCount; ++t) {
            const MP4Track& track = m_tracks[t];
            if (!isComplete(track) || !track.usable)
                continue;
            if (track.chunkIndex >= track.chunkOffsetCount && track.sampleInChunk == 0)
                continue;
            const double at = double(track.decodeTime) / track.timescale;
            if (picked < 0 || at < earliest) {
                picked = int(t);
                earliest = at;
            }
        }
        if (picked < 0)
            return endOfSequence(out);
        MP4Track& track = m_tracks[picked];

        if (track.sampleInChunk == 0) {
            while (track.chunkMapIndex + 1 < track.chunkMapCount
                   && track.chunkMap[track.chunkMapIndex + 1].firstChunk == track.chunkMap[track.chunkMapIndex].firstChunk)
                ++track.chunkMapIndex;
            track.nextOffset = track.chunkOffsets[track.chunkIndex];
            const MP4ChunkMapEntry& entry = track.chunkMap[track.chunkMapIndex];
            if (entry.firstChunk == track.chunkIndex) {
                track.samplesInChunk = entry.samplesPerChunk;
                const uint32_t d = entry.descriptionIndex;
                const MP4SampleEntry* description = d >= 1 && d <= track.descriptionCount ? &track.descriptions[d - 1] : nullptr;
                if (description) {
                    track.kind = kindOf(description->format);
                    track.videoLike = isVideoLike(track.kind);
                    const bool avc = isAvcFormat(description->format);
                    if ((avc || description->format == fourCC("mp4a")) && int64_t(d) != track.currentDescription) {
                        // The configuration goes first; the next call comes back here
                        // and goes on with the chunk's first sample.
                        track.currentDescription = int32_t(d);
                        out->offset = description->configPosition;
                        out->size = clampSize(description->configLength);
                        out->time = milliseconds(double(track.decodeTime), track.timescale);
                        out->compositionOffset = 0;
                        out->kind = avc ? MP4MessageAvcConfig : MP4MessageAacConfig;
                        out->flags = avc ? MP4FrameKey : MP4FrameSync;
                        out->track = uint8_t(picked);
                        return true;
                    }
                }
                track.currentDescription = int32_t(d);
                ++track.chunkMapIndex;
            }
            // A chunk of no samples is passed over: counting it as one sample would
            // never bring the chunk to its end.
            if (track.samplesInChunk == 0) {
                ++track.chunkIndex;
                continue;
            }
        }

        bool ended = false;
        if (nextSample(track, uint32_t(picked), out, &ended))
            return true;
        if (ended) {
            track.chunkIndex = track.chunkOffsetCount;
            track.sampleInChunk = 0;
            return endOfSequence(out);
        }
    }
}

// Steps one sample of `track`; true when it makes a message, `*ended` when a table ran
// out first.
bool MP4File::nextSample(MP4Track& track, uint32_t index, MP4MessageInfo* out, bool* ended)
{
    uint32_t duration = 0;
    if (track.decodingTimeCount == 1) {
        duration = track.decodingTimes[0].sampleDelta;
    } else {
        if (track.decodingTimeTaken >= track.decodingTimes[track.decodingTimeIndex].sampleCount) {
            ++track.decodingTimeIndex;
            track.decodingTimeTaken = 0;
        }
        if (track.decodingTimeIndex >= track.decodingTimeCount) {
            *ended = true;
            return false;
        }
        duration = track.decodingTimes[track.decodingTimeIndex].sampleDelta;
        ++track.decodingTimeTaken;
    }

    MP4MessageInfo message{};
    message.kind = track.kind;
    message.offset = track.nextOffset;
    message.time = milliseconds(double(track.decodeTime), track.timescale);

    uint32_t size = 0;
    if (track.sampleSizeCount == 1) {
        size = track.sampleSizes[0];
    } else if (track.sampleIndex >= track.sampleSizeCount) {
        *ended = true;
        return false;
    } else {
        size = track.sampleSizes[track.sampleIndex];
    }
    message.size = clampSize(size);
    track.nextOffset += size;

    if (track.compositionCount != 0) {
        if (track.compositionTaken >= track.compositionOffsets[track.compositionIndex].sampleCount) {
            ++track.compositionIndex;
            track.compositionTaken = 0;
            if (track.compositionIndex >= track.compositionCount) {
                *ended = true;
                return false;
            }
        }
        const int64_t presented = int64_t(track.decodeTime) + track.compositionOffsets[track.compositionIndex].offset;
        message.compositionOffset = int32_t(int64_t(milliseconds(double(presented), track.timescale)) - message.time);
        ++track.compositionTaken;
    }

    message.track = uint8_t(index);
    if (track.syncCount != 0) {
        const uint32_t last = track.syncSamples[track.syncCount - 1].sampleNumber;
        if (track.sampleIndex < last && track.syncIndex < track.syncCount
            && uint64_t(track.sampleIndex) + 1 == track.syncSamples[track.syncIndex].sampleNumber) {
            message.flags = track.videoLike ? MP4FrameKey : MP4FrameSync;
            ++track.syncIndex;
        }
    }

    track.decodeTime += duration;
    ++track.sampleIndex;
    if (++track.sampleInChunk >= track.samplesInChunk) {
        track.sampleInChunk = 0;
        ++track.chunkIndex;
    }
    if (message.kind == MP4MessageNone)
        return false;
    *out = message;
    return true;
}

bool MP4File::endOfSequence(MP4MessageInfo* out)
{
    if (!m_hasAvc)
        return false;
    for (uint32_t t = 0; t < m_trackCount; ++t) {
        MP4Track& track = m_tracks[t];
        if (!isComplete(track) || !track.usable || !track.isVideo)
            continue;
        if (track.chunkIndex != track.chunkOffsetCount || track.sampleInChunk != 0)
            continue;
        *out = MP4MessageInfo{};
        out->kind = MP4MessageAvcEnd;
        out->flags = MP4FrameKey;
        out->time = milliseconds(double(track.decodeTime), track.timescale);
        out->track = uint8_t(t);
        ++track.chunkIndex;
        return true;
    }
    return false;
}

} // namespace media
