// The ring of a script-fed sound under arbitrary sequences of deliveries, takes, skips,
// size updates, restarts and stops. Input: operations, each a byte (its low three bits
// the kind) and a 16-bit count. Numbered deliveries are cut to the room the ring has, so
// every frame taken must be the next one delivered; raw deliveries take their floats from
// the input (NaN and infinities included) and are not followed.
#include "media/audio/ScriptDecomp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

using namespace media;

namespace {

constexpr int32_t kMinimum = 4096;
// Marks a frame of a raw delivery in the model.
constexpr int32_t kUnknown = -1;

struct Input {
    const uint8_t* at;
    const uint8_t* end;
    bool more() const { return at < end; }
    uint32_t byte() { return at < end ? *at++ : 0; }
    uint32_t count() { return byte() << 8 | byte(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input{data, data + size};
    auto decomp = std::make_unique<CScriptDecomp>();
    SSound sound;
    sound.m_format = kSoundScript | 0xF;
    decomp->setSound(&sound, true, false);
    std::deque<int32_t> model;
    int32_t next = 0;
    std::vector<float> pairs;
    std::vector<int16_t> out;
    while (input.more()) {
        const uint32_t op = input.byte() & 7;
        int32_t n = int32_t(input.count());
        const int32_t sizeBefore = decomp->ringSize();
        switch (op) {
        case 0: { // numbered frames, cut to the room
            const int32_t room = sizeBefore == CScriptDecomp::kUnsetRingSize ? kMinimum - 1
                                                                             : sizeBefore - int32_t(model.size()) - 1;
            n = std::min(n % (CScriptDecomp::kMaxDeliveryFrames + 1), room);
            pairs.clear();
            for (int32_t i = 0; i < n; ++i, ++next) {
                const float value = float(next % 32768) / 32768;
                pairs.push_back(value);
                pairs.push_back(-value);
                model.push_back(next % 32768);
            }
            decomp->appendFrames(pairs.data(), n, kMinimum);
            break;
        }
        case 1: { // raw floats of the input
            n = std::min<int32_t>(n % 64, int32_t(input.end - input.at) / 8);
            pairs.resize(size_t(2 * n));
            if (n > 0)
                std::memcpy(pairs.data(), input.at, size_t(8 * n));
            input.at += 8 * n;
            decomp->appendFrames(pairs.data(), n, kMinimum);
            for (int32_t i = 0; i < n; ++i)
                model.push_back(kUnknown);
            // More than the room overwrote the oldest frames: the rest is no longer followed.
            if (int32_t(model.size()) != decomp->framesBuffered())
                model.assign(size_t(decomp->framesBuffered()), kUnknown);
            break;
        }
        case 2: { // a take into a destination
            out.assign(size_t(2 * n), 0);
            const int32_t buffered = decomp->framesBuffered();
            const int32_t got = decomp->decompress(out.data(), n);
            if (got < 0 || got > n)
                __builtin_trap();
            if (buffered > 0 && got != std::min(n, buffered))
                __builtin_trap();
            if (buffered > 0) {
                for (int32_t i = 0; i < got; ++i) {
                    const int32_t want = model.front();
                    model.pop_front();
                    if (want != kUnknown && (out[size_t(2 * i)] != int16_t(want) || out[size_t(2 * i + 1)] != -int16_t(want)))
                        __builtin_trap();
                }
            }
            break;
        }
        case 3: // a skip
            if (decomp->decompress(nullptr, n) > n)
                __builtin_trap();
            break;
        case 4:
            decomp->adjustTargetFill(n);
            if (decomp->ringSize() < sizeBefore && sizeBefore != CScriptDecomp::kUnsetRingSize)
                __builtin_trap();
            break;
        case 5:
            decomp->setSound(n & 1 ? &sound : nullptr, true, false);
            break;
        case 6:
            decomp->setScriptStopped();
            break;
        default:
            (void)decomp->nextFramePosition();
            break;
        }
        const int32_t ring = decomp->ringSize();
        const int32_t buffered = decomp->framesBuffered();
        if (ring != CScriptDecomp::kUnsetRingSize && (ring > CScriptDecomp::kRingFrames || buffered >= ring))
            __builtin_trap();
        // Growth keeps the buffered frames and their count.
        if (int32_t(model.size()) != buffered)
            __builtin_trap();
    }
    return 0;
}
