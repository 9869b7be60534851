// Hand-built ISO base media boxes for the tests, fuzz seeds and benchmarks: plain and
// full boxes, the headers, sample tables and sample descriptions of a track, and a whole
// movie of such tracks. Sample data is never read by the parser, so the chunk offsets
// may point anywhere.
#pragma once

#include "media/stream/containers/ByteSources.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace media::testing::iso {

using Bytes = std::vector<uint8_t>;

// Big-endian fields appended in order.
struct Fields {
    Bytes bytes;
    Fields& u8(uint32_t v)
    {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    Fields& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Fields& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Fields& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Fields& code(const char* c) { return u8(uint8_t(c[0])).u8(uint8_t(c[1])).u8(uint8_t(c[2])).u8(uint8_t(c[3])); }
    Fields& text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Fields& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Fields& zeros(size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    operator Bytes() const { return bytes; }
};

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes box(const char* type, const Bytes& payload)
{
    return Fields().u32(uint32_t(payload.size() + 8)).code(type).raw(payload);
}

// The 64-bit size form: size field 1, then the full size counting the 16 header bytes.
inline Bytes box64(const char* type, const Bytes& payload)
{
    return Fields().u32(1).code(type).u64(payload.size() + 16).raw(payload);
}

inline Bytes fullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload)
{
    return box(type, Fields().u8(version).u8(flags >> 16).u16(flags).raw(payload));
}

inline Bytes ftyp()
{
    return box("ftyp", Fields().code("isom").u32(0x200).code("isom").code("mp41"));
}

inline Bytes mvhd(uint32_t timescale)
{
    return fullBox("mvhd", 0, 0, Fields().u32(0).u32(0).u32(timescale).u32(0).zeros(80));
}

using Matrix = std::array<int32_t, 9>;
inline constexpr Matrix kIdentity = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};

inline Bytes tkhd(const Matrix& m = kIdentity)
{
    Fields f;
    f.u32(0).u32(0).u32(1).u32(0).u32(0).zeros(16);
    for (int32_t v : m)
        f.u32(uint32_t(v));
    return fullBox("tkhd", 0, 3, f.u32(0).u32(0));
}

// "eng": ('e' - 0x60) << 10 | ('n' - 0x60) << 5 | ('g' - 0x60).
inline constexpr uint16_t kEnglish = 0x15C7;

inline Bytes mdhd(uint32_t timescale, uint32_t duration, uint16_t language = kEnglish)
{
    return fullBox("mdhd", 0, 0, Fields().u32(0).u32(0).u32(timescale).u32(duration).u16(language).u16(0));
}

inline Bytes stts(const std::vector<std::pair<uint32_t, uint32_t>>& entries)
{
    Fields f;
    f.u32(uint32_t(entries.size()));
    for (auto [count, delta] : entries)
        f.u32(count).u32(delta);
    return fullBox("stts", 0, 0, f);
}

inline Bytes ctts(const std::vector<std::pair<uint32_t, int32_t>>& entries)
{
    Fields f;
    f.u32(uint32_t(entries.size()));
    for (auto [count, offset] : entries)
        f.u32(count).u32(uint32_t(offset));
    return fullBox("ctts", 0, 0, f);
}

struct MapEntry {
    uint32_t firstChunk; // 1-based, as in the file
    uint32_t samplesPerChunk;
    uint32_t description;
};

inline Bytes stsc(const std::vector<MapEntry>& entries)
{
    Fields f;
    f.u32(uint32_t(entries.size()));
    for (const MapEntry& e : entries)
        f.u32(e.firstChunk).u32(e.samplesPerChunk).u32(e.description);
    return fullBox("stsc", 0, 0, f);
}

inline Bytes stsz(uint32_t commonSize, const std::vector<uint32_t>& sizes, uint32_t claimedCount = 0)
{
    Fields f;
    f.u32(commonSize).u32(claimedCount ? claimedCount : uint32_t(sizes.size()));
    for (uint32_t s : sizes)
        f.u32(s);
    return fullBox("stsz", 0, 0, f);
}

inline Bytes stco(const std::vector<uint64_t>& offsets, bool wide = false)
{
    Fields f;
    f.u32(uint32_t(offsets.size()));
    for (uint64_t o : offsets)
        wide ? f.u64(o) : f.u32(uint32_t(o));
    return fullBox(wide ? "co64" : "stco", 0, 0, f);
}

inline Bytes stss(const std::vector<uint32_t>& samples)
{
    Fields f;
    f.u32(uint32_t(samples.size()));
    for (uint32_t s : samples)
        f.u32(s);
    return fullBox("stss", 0, 0, f);
}

// One sample description: size, format, 6 reserved bytes, data-reference index 1, body.
inline Bytes sampleEntry(const char* format, const Bytes& body)
{
    return Fields().u32(uint32_t(body.size() + 16)).code(format).zeros(6).u16(1).raw(body);
}

inline Bytes stsd(std::initializer_list<Bytes> entries)
{
    Fields f;
    f.u32(uint32_t(entries.size()));
    for (const Bytes& e : entries)
        f.raw(e);
    return fullBox("stsd", 0, 0, f);
}

inline Bytes avcC(uint8_t version = 1, uint8_t profile = 0x64, uint8_t level = 0x1F)
{
    return box("avcC", Fields().u8(version).u8(profile).u8(0).u8(level).u8(0xFF).u8(0xE0).u8(0));
}

// A video description of width by height with the fixed fields as writers set them,
// then the given extension boxes.
inline Bytes videoEntry(const char* format, uint32_t width, uint32_t height, const Bytes& extensions = {},
                        uint16_t frameCount = 1)
{
    Fields f;
    f.zeros(16).u16(width).u16(height).u32(0x480000).u32(0x480000).u32(0).u16(frameCount).zeros(32).u16(24).u16(0xFFFF);
    return sampleEntry(format, f.raw(extensions));
}

// The ES descriptor chain around a two- or five-byte AudioSpecificConfig.
inline Bytes esds(const Bytes& config)
{
    Fields decoderSpecific;
    decoderSpecific.u8(5).u8(uint8_t(config.size())).raw(config);
    Fields decoderConfig;
    decoderConfig.u8(4).u8(uint8_t(13 + decoderSpecific.bytes.size())).u8(0x40).u8(0x15).zeros(11).raw(decoderSpecific);
    Fields es;
    es.u8(3).u8(uint8_t(3 + decoderConfig.bytes.size())).u16(1).u8(0).raw(decoderConfig);
    return fullBox("esds", 0, 0, es);
}

// AAC LC at 44,100 Hz in stereo: object type 2, frequency index 4, channels 2.
inline const Bytes kAacLc44100 = {0x12, 0x10};

inline Bytes audioEntry(const char* format, uint32_t channels, uint32_t rate, const Bytes& extensions = {},
                        uint16_t version = 0)
{
    Fields f;
    f.u16(version).zeros(6).u16(channels).u16(16).zeros(4).u32(rate << 16);
    if (version == 1)
        f.zeros(16);
    return sampleEntry(format, f.raw(extensions));
}

struct TrackSpec {
    Bytes descriptions; // a whole "stsd"
    uint32_t timescale = 1000;
    uint32_t duration = 1000;
    Matrix matrix = kIdentity;
    std::vector<std::pair<uint32_t, uint32_t>> times = {{1, 100}};
    std::vector<std::pair<uint32_t, int32_t>> composition;
    std::vector<MapEntry> chunkMap = {{1, 1, 1}};
    uint32_t commonSize = 0;
    std::vector<uint32_t> sizes = {10};
    std::vector<uint64_t> offsets = {1000};
    std::vector<uint32_t> sync;
    bool wideOffsets = false;
};

inline Bytes trak(const TrackSpec& t)
{
    Bytes table = cat({t.descriptions, stts(t.times)});
    if (!t.composition.empty())
        table = cat({table, ctts(t.composition)});
    if (!t.sync.empty())
        table = cat({table, stss(t.sync)});
    table = cat({table, stsc(t.chunkMap), stsz(t.commonSize, t.sizes), stco(t.offsets, t.wideOffsets)});
    return box("trak", cat({tkhd(t.matrix), box("mdia", cat({mdhd(t.timescale, t.duration), box("minf", box("stbl", table))}))}));
}

// "moov" with a movie header at timescale 1000, the tracks and any further boxes.
inline Bytes moov(const std::vector<TrackSpec>& tracks, const Bytes& more = {})
{
    Bytes body = mvhd(1000);
    for (const TrackSpec& t : tracks)
        body = cat({body, trak(t)});
    return box("moov", cat({body, more}));
}

inline Bytes avcTrackDescriptions(uint32_t width = 64, uint32_t height = 48)
{
    return stsd({videoEntry("avc1", width, height, avcC())});
}

inline Bytes aacTrackDescriptions(const Bytes& config = kAacLc44100)
{
    return stsd({audioEntry("mp4a", 2, 44100, esds(config))});
}

// Fills a memory source with the bytes, its position at the start.
inline void fill(MemIO& io, const Bytes& bytes)
{
    io.open();
    if (!bytes.empty())
        io.write(bytes.data(), uint32_t(bytes.size()));
    io.seekTo(0, SeekBegin);
}

} // namespace media::testing::iso
