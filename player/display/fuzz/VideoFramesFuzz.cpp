// video_frames_fuzz: the input as the VideoFrame tags of an embedded video in a movie of
// its own, read by the movie intake and placed on the root: the node's frames decoded
// for a walk of ratios (forwards, a jump, backwards, past the end), each through the
// node's measuring build as a render would.
//
// Input: a mode byte (bit 0: Sorenson Spark, else screen video; bits 1-3: the video
// flags' deblocking field; bits 4-7: the stream's frame count less one), then frames,
// each behind a 2-byte big-endian length, one VideoFrame tag each, numbered in order
// (Spark frames declaring more than a million pixels are left out).
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/TransformBlock.h"
#include "player/display/VideoDecompressor.h"
#include "player/host/CorePlayer.h"
#include "testsupport/AppUrlStream.h"
#include "testsupport/SecurityContexts.h"
#include "player/movie/ScriptPlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr uint16_t kDefineVideoStream = 60;
constexpr uint16_t kVideoFrame = 61;
constexpr uint16_t kPlaceObject2 = 26;
constexpr uint16_t kShowFrame = 1;
constexpr uint8_t kVersion = 10;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A tag with a long header.
void tag(std::vector<uint8_t>& out, uint16_t code, const std::vector<uint8_t>& body)
{
    put16(out, uint32_t(code) << 6 | 0x3f);
    const auto total = uint32_t(body.size());
    put16(out, total & 0xffff);
    put16(out, total >> 16);
    out.insert(out.end(), body.begin(), body.end());
}

// The Spark picture size a frame's header declares (0 when it declares none).
uint64_t sparkPicturePixels(const uint8_t* data, size_t size)
{
    size_t bit = 0;
    const auto read = [&](int32_t count) {
        uint32_t value = 0;
        for (int32_t i = 0; i < count; ++i, ++bit)
            value = value << 1 | (bit / 8 < size ? (data[bit / 8] >> (7 - bit % 8)) & 1u : 0u);
        return value;
    };
    if (read(17) != 1)
        return 0;
    read(13);
    const uint32_t form = read(3);
    if (form > 1)
        return 0;
    const int32_t bits = form == 0 ? 8 : 16;
    const uint64_t width = read(bits);
    return width * read(bits);
}

// Pictures up to the format's largest sides decode as they should, but the planes of a
// 30,000-pixel square take gigabytes and seconds per input, which starves fuzzing runs
// side by side on one machine; frames declaring more than a million pixels are left out.
constexpr uint64_t kMostPixels = 1u << 20;

std::vector<uint8_t> movieOf(uint8_t mode, const uint8_t* data, size_t size, int32_t* frameCount)
{
    std::vector<uint8_t> swf = {'F', 'W', 'S', kVersion, 0, 0, 0, 0, 0};
    put16(swf, 12 << 8);
    put16(swf, 1);
    const int32_t count = 1 + (mode >> 4);
    *frameCount = count;
    std::vector<uint8_t> stream;
    put16(stream, 1);
    put16(stream, uint32_t(count));
    put16(stream, 64);
    put16(stream, 48);
    stream.push_back(uint8_t(mode & 0x0E));
    stream.push_back((mode & 1) ? 2 : 3);
    tag(swf, kDefineVideoStream, stream);
    size_t at = 0;
    for (uint16_t frame = 0; at + 2 <= size; ++frame) {
        const size_t length = std::min(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
        if ((mode & 1) && sparkPicturePixels(data + at + 2, length) > kMostPixels) {
            at += 2 + length;
            continue;
        }
        std::vector<uint8_t> body;
        put16(body, 1);
        put16(body, frame);
        body.insert(body.end(), data + at + 2, data + at + 2 + length);
        at += 2 + length;
        tag(swf, kVideoFrame, body);
    }
    std::vector<uint8_t> place = {0x12};
    put16(place, 1);
    put16(place, 1);
    put16(place, 0);
    tag(swf, kPlaceObject2, place);
    tag(swf, kShowFrame, {});
    put16(swf, 0);
    const auto total = uint32_t(swf.size());
    for (int i = 0; i < 4; ++i)
        swf[size_t(4 + i)] = uint8_t(total >> (8 * i));
    return swf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        std::optional<Gelmo::GCAutoEnter> enter(gc.get());
        auto player = std::make_unique<vello::CorePlayer>(gc.get());
        player->version().setRootSwfVersion(kVersion);
        vello::IntakeHost host;
        vello::test::TestSecurityContexts contexts(*player);
        auto* movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        movie->setDisplayList(vello::DisplayList::create(nullptr, gc.get()));
        movie->host = &host;
        movie->securityContext = contexts.make(vello::kSandboxRemote, kVersion);
        int32_t frames = 1;
        vello::AppUrlStream(movieOf(data[0], data + 1, size - 1, &frames)).deliver(*movie, 1 << 20);
        movie->buildFrame(0);
        auto* const root = static_cast<vello::SObject*>(movie->rootObject);
        vello::SObject* const video = root ? root->firstChild.value() : nullptr;
        if (video && video->characterType == int32_t(vello::CharacterType::Video)) {
            for (int32_t ratio : {0, 1, frames / 2, frames - 1, 2, frames + 3, 0}) {
                video->setRatio(uint16_t(std::max(ratio, 0)));
                vello::ScopedTransformBlock state;
                vello::TransformBlock::setIdentity(&state.block(), render::matrixFormFor(player->useSwf8Features()));
                video->buildEdges(state.block(), nullptr, true, false);
                video->releaseRenderCache();
            }
            // The decoder goes while its player is there.
            video->storeVideoDecompressor(nullptr);
            video->setVideoDisplay(nullptr);
        }
        player.reset();
        enter.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
