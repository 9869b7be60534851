// One tick of the player: the gate that drains messages, the per-frame services and the
// streaming-sound synchronisation, the frame advance, the delivery of finished sound
// channels and the frame's load completion (CorePlayerTick.cpp; the load completion in
// CorePlayerLoading.cpp). A service of the player, reached through
// `CorePlayer::frameTick()`; its state is the player's PacingState and LifeState.
#pragma once

#include <cstdint>
#include <optional>

namespace vello {

class CorePlayer;

class FrameTick {
public:
    explicit FrameTick(CorePlayer& player)
        : m_player(player)
    {
    }
    FrameTick(const FrameTick&) = delete;
    FrameTick& operator=(const FrameTick&) = delete;

    // One tick under the entry protocol, counted: the gate, the per-frame services, the
    // frame advance, the display update and the statistics; then, whether or not a step
    // threw, the in-tick flag is cleared and (while frames are requested) the next frame
    // planned and the pacer signalled. `forced` changes nothing: every tick is paced.
    void tick(bool forced);
    // Drains messages and sweeps the message clients; true when a frame may be tried.
    bool enterFrameGate();
    // The per-frame services between the profiler's marks of the play; true when the
    // frame is due.
    bool doPlay();
    // Plays `m_framesToAdvance` frames and services what follows them, between the
    // profiler's frame marks; always true.
    bool advanceFrame();
    // The gate's message budget: a third of the frame period, whole milliseconds.
    static int32_t messageBudget(double framePeriod);
    // A stream block's length in ms: its samples scaled to 44.1 kHz (rate codes 0-3).
    static int32_t streamBlockMs(int32_t samples, int32_t rateCode);
    // The streaming-sound synchronisation of doPlay: none when no stream drives the
    // frame, else whether the frame is due.
    std::optional<bool> syncToSoundStream();
    // Delivers the notices of the finished sound channels, the last handed over first,
    // until none is left (also those queued meanwhile).
    void dispatchSoundCompletions();
    // The frame's load completion: each pending timeline whose movie has finished loading
    // leaves the list and sends "onLoadInit", with the clip its stream targets (the
    // movie's own root when none answers), to the stream's listener.
    void completeLoads();

private:
    // doPlay's services themselves.
    bool playServices();
    CorePlayer& m_player;
};

} // namespace vello
