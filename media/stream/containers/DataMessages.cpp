// The AMF0 writer of `ISOFile` and the data messages of `MP4File`: "onMetaData",
// "onImageData" and "onTextData", each in the AMF0 form or with the AMF3 selector first.
#include "media/stream/containers/ISOFile.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {

constexpr uint8_t kNumberMarker = 0x00;
constexpr uint8_t kStringMarker = 0x02;
constexpr uint8_t kObjectMarker = 0x03;
constexpr uint8_t kEcmaArrayMarker = 0x08;
constexpr uint8_t kObjectEndMarker = 0x09;
constexpr uint8_t kStrictArrayMarker = 0x0A;
constexpr uint8_t kLongStringMarker = 0x0C;
constexpr uint8_t kAmf3Marker = 0x11;
constexpr uint8_t kAmf3ByteArrayMarker = 0x0C;

constexpr uint32_t kFirstCapacity = 2048;
constexpr size_t kLongStringFrom = 65'536;
constexpr size_t kMaxShortString = 65'535;

bool isHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Big-endian UTF-16 units after the mark, up to the end of the bytes or the first 0
// unit, as UTF-8: a surrogate pair is one four-byte sequence, a lone surrogate U+FFFD.
// The result is in a buffer of the plain allocator.
uint8_t* utf16ToUtf8(const uint8_t* units, size_t bytes, size_t* length)
{
    const size_t count = bytes / 2;
    // Three bytes a unit at most (a pair of units takes four).
    uint8_t* out = static_cast<uint8_t*>(Gelmo::systemAlloc(count * 3 + 1));
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = uint32_t(units[2 * i]) << 8 | units[2 * i + 1];
        if (unit == 0)
            break;
        if (isHighSurrogate(unit) && i + 1 < count) {
            const uint32_t next = uint32_t(units[2 * i + 2]) << 8 | units[2 * i + 3];
            if (isLowSurrogate(next)) {
                const uint32_t point = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                out[used++] = uint8_t(0xF0 | point >> 18);
                out[used++] = uint8_t(0x80 | ((point >> 12) & 0x3F));
                out[used++] = uint8_t(0x80 | ((point >> 6) & 0x3F));
                out[used++] = uint8_t(0x80 | (point & 0x3F));
                ++i;
                continue;
            }
        }
        const uint16_t point = isHighSurrogate(unit) || isLowSurrogate(unit) ? 0xFFFD : uint16_t(unit);
        used += encodeUtf8(point, out + used, count * 3 + 1 - used);
    }
    *length = used;
    return out;
}

} // namespace

void fourCCToUtf8(uint32_t code, char out[9])
{
    size_t used = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t byte = uint8_t(code >> shift);
        if (byte < 0x80) {
            out[used++] = char(byte);
        } else {
            out[used++] = char(0xC0 | byte >> 6);
            out[used++] = char(0x80 | (byte & 0x3F));
        }
    }
    out[used] = 0;
}

void unpackLanguageCode(uint16_t code, char out[4])
{
    for (int i = 0; i < 3; ++i) {
        const char letter = char(((code >> (10 - 5 * i)) & 0x1F) + 0x60);
        out[i] = letter == 0x60 ? ' ' : letter;
    }
    out[3] = 0;
}

size_t encodeUtf8(uint16_t codePoint, uint8_t* out, size_t room)
{
    if (codePoint < 0x80) {
        if (room < 1)
            return 0;
        out[0] = uint8_t(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        if (room < 2)
            return 0;
        out[0] = uint8_t(0xC0 | codePoint >> 6);
        out[1] = uint8_t(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (room < 3)
        return 0;
    out[0] = uint8_t(0xE0 | codePoint >> 12);
    out[1] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (codePoint & 0x3F));
    return 3;
}

uint64_t readUIntFromBuffer(const uint8_t*& at, int width, const uint8_t* end)
{
    uint64_t value = 0;
    for (int i = 0; i < width && i < 8 && at < end; ++i)
        value = value << 8 | *at++;
    return value;
}

// The writer.

void ISOFile::beginMessage()
{
    m_message = static_cast<uint8_t*>(Gelmo::systemAlloc(kFirstCapacity));
    m_messageCapacity = kFirstCapacity;
    m_messageLength = 0;
}

void ISOFile::putByte(uint8_t byte)
{
    putBytes(&byte, 1);
}

void ISOFile::putBytes(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    if (!m_message)
        beginMessage();
    // The buffer doubles whenever the next byte would fill it.
    uint64_t capacity = m_messageCapacity;
    while (uint64_t(m_messageLength) + count >= capacity)
        capacity *= 2;
    if (capacity != m_messageCapacity) {
        auto* grown = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(capacity)));
        std::memcpy(grown, m_message, m_messageLength);
        Gelmo::systemFree(m_message);
        m_message = grown;
        m_messageCapacity = uint32_t(capacity);
    }
    std::memcpy(m_message + m_messageLength, bytes, count);
    m_messageLength += uint32_t(count);
}

void ISOFile::putU29(uint32_t v)
{
    if (v < 0x80) {
        putByte(uint8_t(v));
    } else if (v <= 0x3FFF) {
        putByte(uint8_t(v >> 7 | 0x80));
        putByte(uint8_t(v & 0x7F));
    } else if (v <= 0x1FFFFF) {
        putByte(uint8_t(v >> 14 | 0x80));
        putByte(uint8_t(((v >> 7) & 0x7F) | 0x80));
        putByte(uint8_t(v & 0x7F));
    } else if (v <= 0x3FFFFFFF) {
        putByte(uint8_t(v >> 22 | 0x80));
        putByte(uint8_t(((v >> 15) & 0x7F) | 0x80));
        putByte(uint8_t(((v >> 8) & 0x7F) | 0x80));
        putByte(uint8_t(v & 0xFF));
    } else {
        putByte(0);
    }
}

void ISOFile::putDouble(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(bits >> (56 - 8 * i));
    putBytes(bytes, 8);
}

void ISOFile::putString(const char* text, bool typed)
{
    putString(text, text ? std::strlen(text) : 0, typed);
}

void ISOFile::putString(const char* text, size_t length, bool typed)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (!bytes)
        length = 0;
    uint8_t* converted = nullptr;
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF) {
        length = 0;
    } else if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        converted = utf16ToUtf8(bytes + 2, length - 2, &length);
        bytes = converted;
    } else if (length) {
        const void* nul = std::memchr(bytes, 0, length);
        if (nul)
            length = size_t(static_cast<const uint8_t*>(nul) - bytes);
    }
    if (typed && length >= kLongStringFrom) {
        length = std::min<size_t>(length, 0xFFFFFFFFu);
        const uint8_t header[5] = {kLongStringMarker, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                                   uint8_t(length)};
        putBytes(header, 5);
    } else {
        length = std::min(length, kMaxShortString);
        if (typed)
            putByte(kStringMarker);
        putByte(uint8_t(length >> 8));
        putByte(uint8_t(length));
    }
    putBytes(bytes, length);
    Gelmo::systemFree(converted);
}

void ISOFile::putStringProperty(const char* key, const char* text)
{
    putString(key, false);
    putByte(kStringMarker);
    putString(text, false);
}

void ISOFile::putStringProperty(const char* key, const char* text, size_t length)
{
    putString(key, false);
    putByte(kStringMarker);
    putString(text, length, false);
}

void ISOFile::putNumberProperty(const char* key, double value)
{
    putString(key, false);
    putByte(kNumberMarker);
    putDouble(value);
}

uint8_t* ISOFile::takeMessage(uint32_t* length)
{
    uint8_t* message = m_message;
    *length = m_messageLength;
    m_message = nullptr;
    m_messageCapacity = 0;
    m_messageLength = 0;
    return message;
}

void ISOFile::beginFrame(const char* name, bool amf3Form)
{
    beginMessage();
    if (amf3Form)
        putByte(0x00);
    putByte(kStringMarker);
    putString(name, false);
    const uint8_t array[5] = {kEcmaArrayMarker, 0, 0, 0, 0};
    putBytes(array, 5);
}

uint8_t* ISOFile::endFrame(uint32_t* length)
{
    const uint8_t end[3] = {0, 0, kObjectEndMarker};
    putBytes(end, 3);
    return takeMessage(length);
}

// The messages of MP4 files.

uint8_t* MP4File::buildOnMetaData(bool amf3Form, uint32_t* length)
{
    const auto u32 = [this](uint32_t value) {
        const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        putBytes(bytes, 4);
    };
    const auto key = [this](const char* name) { putString(name, false); };
    const auto closeObject = [this] {
        const uint8_t end[3] = {0, 0, kObjectEndMarker};
        putBytes(end, 3);
    };
    const auto openObject = [this] { putByte(kObjectMarker); };
    const auto strictArray = [&](uint32_t count) {
        putByte(kStrictArrayMarker);
        u32(count);
    };
    const auto number = [this](double value) {
        putByte(kNumberMarker);
        putDouble(value);
    };
    const auto codeProperty = [this](const char* name, uint32_t code) {
        char text[9];
        fourCCToUtf8(code, text);
        putStringProperty(name, text);
    };
    const auto completeUsable = [](const MP4Track& track) { return isComplete(track) && track.usable; };
    const auto firstDescription = [](const MP4Track& track) -> const MP4SampleEntry* {
        return track.descriptionCount && track.descriptions ? &track.descriptions[0] : nullptr;
    };
    const auto isVideoDescription = [](const MP4SampleEntry* d) { return d && d->width != 0 && d->height != 0; };
    const auto isAudioDescription = [](const MP4SampleEntry* d) { return d && d->sampleRate > 0; };

    beginFrame("onMetaData", amf3Form);

    // 1, 2: the duration and where the movie box is.
    double duration = 0;
    for (uint32_t i = 0; i < m_trackCount; ++i) {
        const MP4Track& track = m_tracks[i];
        if (completeUsable(track) && track.timescale)
            duration = std::max(duration, double(track.duration) / track.timescale);
    }
    putNumberProperty("duration", duration);
    putNumberProperty("moovposition", double(m_moovPosition));

    // 3: the size and codec of each track.
    for (uint32_t i = 0; i < m_trackCount; ++i) {
        const MP4Track& track = m_tracks[i];
        if (!completeUsable(track))
            continue;
        const MP4SampleEntry* d = firstDescription(track);
        if (isVideoDescription(d)) {
            putNumberProperty("width", double(uint32_t(d->width)));
            putNumberProperty("height", double(uint32_t(d->height)));
            codeProperty("videocodecid", d->format);
        } else if (isAudioDescription(d)) {
            codeProperty("audiocodecid", d->format);
        }
    }

    // 4, 5: the codecs' own parameters.
    if (m_hasAvc) {
        putNumberProperty("avcprofile", m_avcProfile);
        putNumberProperty("avclevel", m_avcLevel);
    }
    if (m_hasAac)
        putNumberProperty("aacaot", m_aacObjectType);

    // 6: frame rates with seek points, and the audio format.
    for (uint32_t i = 0; i < m_trackCount; ++i) {
        const MP4Track& track = m_tracks[i];
        if (!completeUsable(track))
            continue;
        const MP4SampleEntry* d = firstDescription(track);
        if (isVideoDescription(d)) {
            const double delta = track.decodingTimeCount ? double(track.decodingTimes[0].sampleDelta) : 0.0;
            putNumberProperty("videoframerate", double(track.timescale) / delta);
            if (track.syncCount) {
                key("seekpoints");
                strictArray(track.syncCount);
                for (uint32_t s = 0; s < track.syncCount; ++s) {
                    const MP4SyncEntry& sync = track.syncSamples[s];
                    openObject();
                    putNumberProperty("time",
                                      std::lrint(double(sync.decodeTime) / track.timescale * 1000.0) / 1000.0);
                    putNumberProperty("offset", double(sync.offset));
                    closeObject();
                }
            }
        } else if (isAudioDescription(d)) {
            putNumberProperty("audiosamplerate", d->sampleRate);
            putNumberProperty("audiochannels", d->channelCount);
        }
    }

    // 7: the tags.
    if (m_itemCount) {
        key("tags");
        putByte(kEcmaArrayMarker);
        u32(m_itemCount);
        const auto itemKey = [](const MP4MetadataItem& item, char out[16]) {
            fourCCToUtf8(item.key, out);
            if (item.language) {
                const size_t used = std::strlen(out);
                out[used] = '-';
                unpackLanguageCode(item.language, out + used + 1);
            }
        };
        for (uint32_t i = 0; i < m_itemCount;) {
            const MP4MetadataItem& item = m_items[i];
            char name[16];
            itemKey(item, name);
            key(name);
            switch (item.dataType) {
            case MP4DataImplicit:
            case MP4DataInteger:
                if (item.valueCount == 1) {
                    number(item.values[0]);
                } else {
                    strictArray(item.valueCount);
                    for (uint32_t v = 0; v < item.valueCount; ++v)
                        number(item.values[v]);
                }
                ++i;
                break;
            case MP4DataText:
                putByte(kStringMarker);
                putString(item.text, item.textLength, false);
                ++i;
                break;
            case MP4DataJpeg:
            case MP4DataPng: {
                if (!amf3Form) {
                    number(0);
                    ++i;
                    break;
                }
                uint32_t run = 1;
                while (i + run < m_itemCount && m_items[i + run].dataType == item.dataType
                       && m_items[i + run].key == item.key && m_items[i + run].language == item.language)
                    ++run;
                strictArray(run);
                for (uint32_t r = 0; r < run; ++r) {
                    const MP4MetadataItem& image = m_items[i + r];
                    putByte(kAmf3Marker);
                    putByte(kAmf3ByteArrayMarker);
                    putU29(uint32_t(image.binaryLength * 2 + 1));
                    putBytes(image.binary, size_t(image.binaryLength));
                }
                i += run;
                break;
            }
            default:
                number(0);
                ++i;
                break;
            }
        }
        closeObject();
    }

    // 8, 9: chapters and progressive-download hints.
    if (m_chapterCount) {
        key("chapters");
        strictArray(m_chapterCount);
        for (uint32_t i = 0; i < m_chapterCount; ++i) {
            openObject();
            putNumberProperty("time", double(m_chapters[i].startTime) / m_movieTimescale);
            putStringProperty("title", m_chapters[i].title, strnlen(m_chapters[i].title, sizeof m_chapters[i].title));
            closeObject();
        }
    }
    if (m_downloadCount) {
        key("progressivedownloadinfo");
        strictArray(m_downloadCount);
        for (uint32_t i = 0; i < m_downloadCount; ++i) {
            openObject();
            putNumberProperty("rate", m_downloads[i].rate);
            putNumberProperty("initialdelay", m_downloads[i].initialDelay);
            closeObject();
        }
    }

    // 10: every track, complete or not.
    key("trackinfo");
    strictArray(m_trackCount);
    for (uint32_t i = 0; i < m_trackCount; ++i) {
        const MP4Track& track = m_tracks[i];
        openObject();
        putNumberProperty("length", double(track.duration));
        putNumberProperty("timescale", track.timescale);
        if (track.language) {
            char language[4];
            unpackLanguageCode(track.language, language);
            putStringProperty("language", language);
        }
        key("sampledescription");
        const uint32_t descriptions = track.descriptions ? track.descriptionCount : 0;
        strictArray(descriptions);
        const bool timedText = completeUsable(track) && track.isText;
        for (uint32_t k = 0; k < descriptions; ++k) {
            const MP4SampleEntry& d = track.descriptions[k];
            openObject();
            codeProperty("sampletype", d.format);
            if (timedText) {
                putNumberProperty("displayflags", d.displayFlags);
                putNumberProperty("horizontaljustification", d.horizontalJustification);
                putNumberProperty("verticaljustification", d.verticalJustification);
                putNumberProperty("backgroundcolor", d.backgroundColor);
                key("defaulttextbox");
                openObject();
                putNumberProperty("top", d.boxTop);
                putNumberProperty("left", d.boxLeft);
                putNumberProperty("bottom", d.boxBottom);
                putNumberProperty("right", d.boxRight);
                closeObject();
                key("defaultstyle");
                openObject();
                putNumberProperty("startchar", d.styleStart);
                putNumberProperty("endchar", d.styleEnd);
                putNumberProperty("fontid", d.fontId);
                putNumberProperty("facestyleflags", d.faceStyle);
                putNumberProperty("fontsize", d.fontSize);
                putNumberProperty("textcolor", d.textColor);
                closeObject();
                if (d.fontCount && d.fonts) {
                    key("fonttable");
                    strictArray(d.fontCount);
                    for (uint32_t f = 0; f < d.fontCount; ++f) {
                        openObject();
                        putNumberProperty("fontid", d.fonts[f].id);
                        putStringProperty("fontname", d.fonts[f].name, strnlen(d.fonts[f].name, sizeof d.fonts[f].name));
                        closeObject();
                    }
                }
            }
            closeObject();
        }
        closeObject();
    }

    return endFrame(length);
}

uint8_t* MP4File::buildOnImageData(uint32_t trackIndex, bool amf3Form, const uint8_t* sample, uint32_t sampleLength,
                                   uint32_t* length)
{
    *length = 0;
    if (trackIndex >= m_trackCount)
        return nullptr;
    beginFrame("onImageData", amf3Form);
    putNumberProperty("trackid", trackIndex);
    if (amf3Form) {
        putString("data", false);
        putByte(kAmf3Marker);
        putByte(kAmf3ByteArrayMarker);
        putU29(uint32_t(uint64_t(sampleLength) * 2 + 1));
        putBytes(sample, sample ? sampleLength : 0);
    }
    return endFrame(length);
}

uint8_t* MP4File::buildOnTextData(uint32_t trackIndex, bool amf3Form, const uint8_t* sample, uint32_t sampleLength,
                                  uint32_t* length)
{
    *length = 0;
    if (trackIndex >= m_trackCount)
        return nullptr;
    const double timescale = m_tracks[trackIndex].timescale;
    if (!sample)
        sampleLength = 0;
    const uint8_t* const end = sample + sampleLength;

    const auto key = [this](const char* name) { putString(name, false); };
    const auto openObject = [this] { putByte(kObjectMarker); };
    const auto closeObject = [this] {
        const uint8_t bytes[3] = {0, 0, kObjectEndMarker};
        putBytes(bytes, 3);
    };
    const auto strictArray = [this](uint32_t count) {
        const uint8_t bytes[5] = {kStrictArrayMarker, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8),
                                  uint8_t(count)};
        putBytes(bytes, 5);
    };
    // A u8-length string of the payload, cut to the bytes left.
    const auto shortText = [&](const char* name, const uint8_t*& at) {
        const size_t wanted = size_t(readUIntFromBuffer(at, 1, end));
        const size_t taken = std::min<size_t>(wanted, size_t(end - at));
        putStringProperty(name, reinterpret_cast<const char*>(at), taken);
        at += taken;
    };
    // A record count beyond the bytes left would only repeat zeros; no more records are
    // written than could begin inside the sample.
    const auto recordCount = [&](const uint8_t* at, size_t recordSize) {
        const uint32_t claimed = uint32_t(readUIntFromBuffer(at, 2, end));
        const size_t left = size_t(end - at);
        return std::pair{uint32_t(std::min<size_t>(claimed, (left + recordSize - 1) / recordSize)), at};
    };

    beginFrame("onTextData", amf3Form);
    putNumberProperty("trackid", trackIndex);

    const uint8_t* at = sample;
    const size_t wantedText = size_t(readUIntFromBuffer(at, 2, end));
    const size_t textLength = std::min<size_t>(wantedText, size_t(end - at));
    putStringProperty("text", reinterpret_cast<const char*>(at), textLength);
    at += textLength;

    while (at < end) {
        const uint8_t* const boxStart = at;
        uint64_t size = readUIntFromBuffer(at, 4, end);
        const uint32_t type = uint32_t(readUIntFromBuffer(at, 4, end));
        if (size == 0)
            break;
        if (size == 1)
            size = readUIntFromBuffer(at, 8, end) - 8;
        // A size that leaves the position at or before its own header would read the same
        // box for ever.
        if (size < 8)
            break;
        const auto u = [&](int width) { return double(readUIntFromBuffer(at, width, end)); };
        switch (type) {
        case fourCC("styl"): {
            const auto [count, first] = recordCount(at, 12);
            at = first;
            key("style");
            strictArray(count);
            for (uint32_t r = 0; r < count; ++r) {
                openObject();
                putNumberProperty("startchar", u(2));
                putNumberProperty("endchar", u(2));
                putNumberProperty("fontid", u(2));
                putNumberProperty("facestyleflags", u(1));
                putNumberProperty("fontsize", u(1));
                putNumberProperty("textcolor", u(4));
                closeObject();
            }
            break;
        }
        case fourCC("hlit"):
            key("highlight");
            openObject();
            putNumberProperty("startchar", u(2));
            putNumberProperty("endchar", u(2));
            closeObject();
            break;
        case fourCC("hclr"):
            putNumberProperty("highlightcolor", u(4));
            break;
        case fourCC("krok"): {
            key("karaoke");
            openObject();
            putNumberProperty("starttime", u(4) / timescale);
            const auto [count, first] = recordCount(at, 8);
            at = first;
            key("highlight");
            strictArray(count);
            for (uint32_t r = 0; r < count; ++r) {
                openObject();
                putNumberProperty("endtime", u(4) / timescale);
                putNumberProperty("startchar", u(2));
                putNumberProperty("endchar", u(2));
                closeObject();
            }
            closeObject();
            break;
        }
        case fourCC("dlay"):
            putNumberProperty("scrolldelay", u(4) / timescale);
            break;
        case fourCC("href"):
            key("hypertext");
            openObject();
            putNumberProperty("startchar", u(2));
            putNumberProperty("endchar", u(2));
            shortText("url", at);
            shortText("alt", at);
            closeObject();
            break;
        case fourCC("tbox"):
            key("textbox");
            openObject();
            putNumberProperty("top", u(2));
            putNumberProperty("left", u(2));
            putNumberProperty("bottom", u(2));
            putNumberProperty("right", u(2));
            closeObject();
            break;
        case fourCC("blnk"):
            key("blink");
            openObject();
            putNumberProperty("startchar", u(2));
            putNumberProperty("endchar", u(2));
            closeObject();
            break;
        case fourCC("twrp"):
            putNumberProperty("wrapflag", u(1));
            break;
        case fourCC("drpo"):
            putNumberProperty("dropshadowoffsetx", int16_t(uint16_t(readUIntFromBuffer(at, 2, end))));
            putNumberProperty("dropshadowoffsety", int16_t(uint16_t(readUIntFromBuffer(at, 2, end))));
            break;
        case fourCC("drpt"):
            putNumberProperty("dropshadowalpha", u(2));
            break;
        default:
            break;
        }
        if (size >= uint64_t(end - boxStart))
            break;
        at = boxStart + size;
    }

    return endFrame(length);
}

} // namespace media
