// Image and MP3 files loaded as movies. Such a file is not played by a path of its own:
// it becomes a small movie of the player's making, pushed into the movie that loads it,
// so that the ordinary tag reader defines the bitmap or sound and the timeline shows it.
// A whole file is wrapped once its download is complete; a streamed MP3 is wrapped
// chunk by chunk, each complete MP3 frame one frame of the movie.
#include "player/movie/ScriptPlayer.h"

#include "player/bitmaps/GIFReader.h"
#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/PNGReader.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SParser.h"
#include "player/core/SwfWriter.h"
#include "player/movie/MovieHost.h"
#include "player/objects/ScriptObject.h"

#include "media/audio/Mp3FrameHeader.h"
#include "memory/RuntimeClocks.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vello {

namespace {

constexpr int32_t kShowFrameTag = 1;
constexpr int32_t kDefineShapeTag = 2;
constexpr int32_t kSoundStreamHeadTag = 18;
constexpr int32_t kSoundStreamBlockTag = 19;
constexpr int32_t kDefineBitsJpeg2Tag = 21;
constexpr int32_t kPlaceObject2Tag = 26;
constexpr int32_t kFileAttributesTag = 69;
constexpr int32_t kPlaceBitmapTag = 85;
constexpr int32_t kDefineBitsJpeg4Tag = 90;
constexpr int32_t kWrappedSoundTag = 1022;

constexpr uint16_t kTwelveFramesPerSecond = 12 << 8;
constexpr int32_t kStreamFrameCount = 1000;
constexpr int32_t kTwips = 20;
// MP3, 44 kHz, 16-bit, stereo.
constexpr uint8_t kMp3SoundFormat = 0x2F;
constexpr int32_t kTargetRate = 44100;
// A streamed chunk enters the ring in pieces of at most this size.
constexpr int32_t kRingPiece = 5000;
// The tail of the ring offered as a possible trailing ID3v1 tag.
constexpr int32_t kTrailerBytes = 128;
// Longer streamed frames are dropped, this many bytes at a time.
constexpr int32_t kLongestStreamFrame = 1050;
// The bytes of an empty JPEG stream (end, then start of image) before the file's own.
constexpr uint8_t kJpegPrefix[4] = {0xFF, 0xD9, 0xFF, 0xD8};
// Clipped bitmap fills, smoothed below SWF 8 and not from 8.
constexpr uint8_t kClippedBitmapFill = 0x41;
constexpr uint8_t kNonSmoothedClippedBitmapFill = 0x43;
// The largest bitmap side when no player says.
constexpr int32_t kLargestBitmapSide = 8192;
// ID3 reader modes.
constexpr int32_t kId3Streamed = 2;
constexpr int32_t kId3WholeFile = 3;
constexpr int32_t kId3Trailer = 4;

// A frame header at `bytes`: its first byte 0xFF and the four bytes a usable header.
bool candidateHeader(const uint8_t* bytes, media::Mp3FrameInfo& info)
{
    return bytes[0] == 0xFF && media::parseMp3FrameHeader(bytes, info) && info.frameBytes() > 0;
}

int significantBits(uint32_t magnitude)
{
    int bits = 0;
    for (; magnitude; magnitude >>= 1)
        ++bits;
    return bits;
}

void writeUI32(SwfWriter& writer, uint32_t value)
{
    writer.writeUI16(static_cast<uint16_t>(value));
    writer.writeUI16(static_cast<uint16_t>(value >> 16));
}

// Patches a 32-bit value written earlier (the file length).
void patchUI32(SwfWriter& writer, int32_t position, uint32_t value)
{
    if (position + 4 > writer.length())
        return;
    auto* bytes = const_cast<uint8_t*>(writer.data()) + position;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// "FWS", the version, a length patched later, the frame rectangle, the rate and the
// count. Answers the position of the rate field.
int32_t writeMovieHeader(SwfWriter& writer, int32_t version, const SRECT& frame, int32_t frameCount)
{
    writer.writeUI8('F');
    writer.writeUI8('W');
    writer.writeUI8('S');
    writer.writeUI8(static_cast<uint8_t>(version));
    writeUI32(writer, 0);
    writer.writeRect(frame);
    writer.startBits();
    const int32_t ratePosition = writer.length();
    writer.writeUI16(kTwelveFramesPerSecond);
    writer.writeUI16(static_cast<uint16_t>(frameCount));
    return ratePosition;
}

// A MATRIX of a 20 x 20 scale and no rotation or translation.
void writeTwentyFoldScale(SwfWriter& writer)
{
    constexpr uint32_t kScale = 20u << 16;
    const int32_t bits = significantBits(kScale) + 1;
    writer.startBits();
    writer.writeBits(1, 1);
    writer.writeBits(static_cast<uint32_t>(bits), 5);
    writer.writeBits(kScale, bits);
    writer.writeBits(kScale, bits);
    writer.writeBits(0, 1);
    writer.writeBits(0, 5);
    writer.flushBits();
}

// The rectangle of the image, outlined from its bottom-right corner and filled with the
// bitmap (fill style 2).
void writeImageShape(SwfWriter& writer, int32_t w, int32_t h, uint8_t fillType)
{
    writer.beginTag(kDefineShapeTag, true);
    writer.writeUI16(2);
    writer.writeRect(SRECT{0, w, 0, h});
    writer.startBits();
    writer.writeUI8(2);
    writer.writeUI8(fillType);
    writer.writeUI16(0xFFFF);
    writeTwentyFoldScale(writer);
    writer.writeUI8(fillType);
    writer.writeUI16(1);
    writeTwentyFoldScale(writer);
    writer.writeUI8(0);
    // Two fill bits, no line bits.
    writer.writeUI8(0x20);
    // A style change: fill style 1 and a move.
    writer.writeBits(0, 1);
    writer.writeBits(0b00101, 5);
    const int32_t moveBits = significantBits(static_cast<uint32_t>(std::max(w, h))) + 1;
    writer.writeBits(static_cast<uint32_t>(moveBits), 5);
    writer.writeBits(static_cast<uint32_t>(w), moveBits);
    writer.writeBits(static_cast<uint32_t>(h), moveBits);
    writer.writeBits(2, 2);
    writer.writeStraightEdge(-w, false);
    writer.writeStraightEdge(-h, true);
    writer.writeStraightEdge(w, false);
    writer.writeStraightEdge(h, true);
    // The end record.
    writer.writeBits(0, 6);
    writer.flushBits();
    writer.finishTag();
}

// The pixel size of an image file; false when its header cannot be read. A JPEG too
// large for the decoder keeps the size its frame header gives, cut to the player's
// largest bitmap.
bool imageSize(const uint8_t* data, int32_t length, int32_t kind, BitmapHost* player, IntakeHost* host,
               int32_t& width, int32_t& height)
{
    if (kind == ScriptPlayer::kWrapPng) {
        PNGReader png;
        png.init(data, length, nullptr, player);
        if (!png.readHeader())
            return false;
        width = png.width();
        height = png.height();
        return true;
    }
    if (kind == ScriptPlayer::kWrapGif) {
        GIFReader gif;
        gif.init(data, length, nullptr, player);
        if (!gif.readHeader())
            return false;
        width = gif.screenWidth();
        height = gif.screenHeight();
        return true;
    }
    SParser reader;
    reader.attach(data, 0, length, static_cast<size_t>(length));
    JpegDecoder* const decoder = createJpegDecoder();
    if (!decoder)
        return false;
    bool retry = false;
    bool known = false;
    if (decoder->open(reader, &retry)) {
        SBitmapCore header;
        known = decoder->readHeaderInto(&header);
        width = header.m_width;
        height = header.m_height;
    } else if (decoder->m_error.code == JERR_IMAGE_TOO_BIG) {
        known = true;
        width = static_cast<int32_t>(std::min<JDIMENSION>(decoder->m_info.image_width, 0x7FFFFFFF));
        height = static_cast<int32_t>(std::min<JDIMENSION>(decoder->m_info.image_height, 0x7FFFFFFF));
    }
    destroyJpegDecoder(decoder);
    if (known) {
        width = std::min(width, host ? host->maxBitmapWidth() : kLargestBitmapSide);
        height = std::min(height, host ? host->maxBitmapHeight() : kLargestBitmapSide);
    }
    return known;
}

} // namespace

int32_t ScriptPlayer::wrapperLoaderVersion() const
{
    return loaderSwfVersion ? loaderSwfVersion : getSwfVersion();
}

void ScriptPlayer::wrapMediaFile(const uint8_t* data, int32_t length, int32_t kind)
{
    if (!data || length <= 0)
        return;
    const int32_t loaderVersion = wrapperLoaderVersion();
    const int32_t version = loaderVersion >= 8 ? 8 : loaderVersion == 7 ? 7 : 6;
    const bool image = kind == kWrapJpeg || kind == kWrapPng || kind == kWrapGif;
    SwfWriter writer;

    if (!image) {
        // The first frame whose header a second header follows, or that ends the data.
        int32_t start = -1;
        media::Mp3FrameInfo info;
        for (int32_t at = 0; at + 4 <= length; ++at) {
            if (!candidateHeader(data + at, info))
                continue;
            const int64_t end = static_cast<int64_t>(at) + info.frameBytes();
            media::Mp3FrameInfo next;
            if (end == length || (end + 4 <= length && media::parseMp3FrameHeader(data + end, next))) {
                start = at;
                break;
            }
        }
        int64_t samples = 0;
        int32_t rate = 0;
        for (int64_t at = start < 0 ? length : start; at + 4 <= length;) {
            if (!media::parseMp3FrameHeader(data + at, info) || info.frameBytes() <= 0)
                break;
            samples += info.m_samplesPerFrame;
            rate = info.m_sampleRate;
            at += info.frameBytes();
        }
        const int32_t soundStart = start < 0 ? 0 : start;
        const double converted = rate > 0 ? std::floor(0.5 + double(samples) * kTargetRate / rate) : 0;
        writeMovieHeader(writer, version, SRECT{0, kTwips, 0, kTwips}, 1);
        writer.beginTag(kWrappedSoundTag, true);
        writer.writeUI16(1);
        writer.writeUI8(kMp3SoundFormat);
        writeUI32(writer, static_cast<uint32_t>(std::min(converted, 4294967295.0)));
        writer.writeBytes(data + soundStart, length - soundStart);
        writer.finishTag();
    } else {
        int32_t width = 0;
        int32_t height = 0;
        if (!imageSize(data, length, kind, splayer, host, width, height))
            return;
        const int32_t w = width * kTwips;
        const int32_t h = height * kTwips;
        const bool jpeg = kind == kWrapJpeg;
        writeMovieHeader(writer, version, SRECT{0, w, 0, h}, 1);
        if (loaderObject) {
            writer.beginTag(kFileAttributesTag, true);
            writeUI32(writer, 0x08);
            writer.finishTag();
            writer.beginTag(kDefineBitsJpeg4Tag, true);
            writer.writeUI16(1);
            writeUI32(writer, static_cast<uint32_t>(length) + (jpeg ? 4u : 0u) + 2u);
            const double deblocking = std::round(loaderObject->deblockingFilter() * 256);
            writer.writeUI16(static_cast<uint16_t>(std::clamp(deblocking, 0.0, 65535.0)));
            if (jpeg)
                writer.writeBytes(kJpegPrefix, 4);
            writer.writeBytes(data, length);
            writer.finishTag();
            writer.beginTag(kPlaceBitmapTag, false);
            writer.writeUI16(1);
            writer.writeUI16(1);
            writer.writeRect(SRECT{0, w, 0, h});
            writer.startBits();
            writer.finishTag();
        } else {
            writer.beginTag(kDefineBitsJpeg2Tag, true);
            writer.writeUI16(1);
            if (jpeg)
                writer.writeBytes(kJpegPrefix, 4);
            writer.writeBytes(data, length);
            writer.finishTag();
            writeImageShape(writer, w, h, loaderVersion < 8 ? kClippedBitmapFill : kNonSmoothedClippedBitmapFill);
            // The image's top-left corner at the clip's origin.
            writer.beginTag(kPlaceObject2Tag, false);
            writer.writeUI8(0x02);
            writer.writeUI16(1);
            writer.writeUI16(2);
            writer.finishTag();
        }
        writer.beginTag(kShowFrameTag, false);
        writer.finishTag();
    }

    patchUI32(writer, 4, static_cast<uint32_t>(writer.length()));
    if (writer.length() > 0)
        pushData(writer.data(), writer.length(), nullptr);
    if (ScriptObject* const target = id3Target(); target && host)
        host->readSoundId3(target, data, length, kId3WholeFile);
}

ScriptObject* ScriptPlayer::id3Target() const
{
    if (loadTarget.tag() == ScriptAtom::kObject)
        return loadTarget.object();
    return host ? host->soundTargetOf(*this) : nullptr;
}

void ScriptPlayer::streamMp3Data(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return;
    ScriptObject* const target = id3Target();
    if (target && host)
        host->readSoundId3(target, data, length, kId3Streamed);
    if (!mp3Stream)
        mp3Stream = std::make_unique<Mp3StreamState>();
    Mp3StreamState& state = *mp3Stream;
    RingBuffer& ring = state.ring;

    SwfWriter writer;
    int32_t ratePosition = -1;
    int32_t chunkFrames = 0;
    double chunkDuration = 0;
    // The longest frame a header can describe is a few kilobytes, well inside the ring.
    uint8_t frame[Mp3StreamState::kRingSize];
    int32_t used = 0;
    while (used < length && ring.size() > 0) {
        const int32_t piece = std::min(kRingPiece, length - used);
        if (ring.freeSpace() > piece)
            ring.write(data + used, piece);
        used += piece;
        if (ring.available() >= kTrailerBytes && target && host) {
            uint8_t tail[kTrailerBytes];
            ring.peekAt(tail, ring.available() - kTrailerBytes, kTrailerBytes);
            host->readSoundId3(target, tail, kTrailerBytes, kId3Trailer);
        }

        while (ring.available() >= 4) {
            uint8_t head[4];
            ring.peekAt(head, 0, 4);
            media::Mp3FrameInfo info;
            if (!candidateHeader(head, info)) {
                ring.skip(1);
                continue;
            }
            const int32_t n = info.frameBytes();
            // A frame not all in waits for the next piece or chunk.
            if (ring.available() < n + 4)
                break;
            uint8_t after[4];
            media::Mp3FrameInfo following;
            ring.peekAt(after, n, 4);
            if (!candidateHeader(after, following)) {
                ring.skip(1);
                continue;
            }
            if (n > kLongestStreamFrame) {
                ring.skip(kLongestStreamFrame);
                continue;
            }
            ring.read(frame, n, true);

            const int64_t total = state.sampleRemainder + int64_t(info.m_samplesPerFrame) * kTargetRate;
            const int64_t count = total / info.m_sampleRate;
            state.sampleRemainder = total - count * info.m_sampleRate;
            const auto samples = static_cast<uint16_t>(count);
            if (!state.headerWritten) {
                const int32_t loaderVersion = wrapperLoaderVersion();
                const int32_t version = loaderVersion == 8 ? 8 : loaderVersion == 7 ? 7 : 6;
                ratePosition = writeMovieHeader(writer, version, SRECT{0, 200, 0, 200}, kStreamFrameCount);
                state.startTime = Gelmo::timerMilliseconds();
                writer.beginTag(kSoundStreamHeadTag, true);
                writer.writeUI8(kMp3SoundFormat);
                writer.writeUI8(kMp3SoundFormat);
                writer.writeUI16(samples);
                writer.writeUI16(0);
                writer.finishTag();
                state.firstFrameDuration = info.m_durationMs;
            }
            writer.beginTag(kShowFrameTag, false);
            writer.finishTag();
            if (state.framesWrapped == 0) {
                // Silence the length of the first frame goes before it.
                writer.beginTag(kSoundStreamBlockTag, true);
                writer.writeUI16(samples);
                writer.writeUI16(samples);
                static constexpr uint8_t kSilence[kLongestStreamFrame] = {};
                writer.writeBytes(kSilence, n);
                writer.finishTag();
            }
            writer.beginTag(kSoundStreamBlockTag, true);
            writer.writeUI16(samples);
            writer.writeUI16(samples);
            writer.writeBytes(frame, n);
            writer.finishTag();
            state.headerWritten = true;
            ++state.framesWrapped;
            ++chunkFrames;
            chunkDuration += info.m_durationMs;
        }
    }

    state.totalDuration += chunkDuration;
    if (chunkFrames > 0)
        state.averageFrameDuration = chunkDuration / chunkFrames;
    if (writer.length() == 0)
        return;
    if (ratePosition >= 0 && ratePosition + 2 <= writer.length() && chunkDuration != 0) {
        const double rate = std::floor(chunkFrames * 1000.0 / chunkDuration);
        auto* field = const_cast<uint8_t*>(writer.data()) + ratePosition;
        field[0] = 0;
        field[1] = static_cast<uint8_t>(std::clamp(rate, 0.0, 255.0));
    }
    pushData(writer.data(), writer.length(), nullptr);
}

} // namespace vello
