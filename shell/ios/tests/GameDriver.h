// The scenario driver of the game: played headless as the tarmo command plays it, it
// reads the stage's display tree after each presented frame (the root timeline's frame,
// the intro clip's, each tooth's, the brush's and its tip's place, the three counters'
// texts) and lets a plan post touches through the runner, each right after the frame
// it looked at. It keeps every look and every frame's checksum, shows a plan the frame
// just presented, and keeps the run's trace (uncaught errors land there).
#pragma once

#include "shell/ios/TarmoRun.h"

#include "platform/Geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gametest {

// The movie's own numbers the driver and the plans rely on.
inline constexpr int kTeeth = 20;
inline constexpr int kToothLostFrame = 59;
inline constexpr int kTitleFrame = 300;
inline constexpr int kPlayFrame = 301;
inline constexpr int kSuccessFrame = 302;
inline constexpr int kFailureFrame = 303;
// The character of the looping intro clip the root places on frame 138.
inline constexpr uint16_t kIntroClipCharacter = 56;
// The start button (80, 330, 160 x 56) and the result panel (32, 160, 256 x 160), at
// their centres, in stage pixels (the stage is the screen).
inline constexpr platform::Point kStartButton{160, 358};
inline constexpr platform::Point kResultPanel{160, 240};

// What the driver read of the stage after one presented frame.
struct GameLook {
    uint64_t presented = 0;
    // The virtual clock then.
    uint64_t milliseconds = 0;
    // Frames are counted from 1; 0 where the object is not on the stage.
    int root = 0;
    int intro = 0;
    // Index n is tooth n ("dent" n); index 0 is unused.
    std::array<int, kTeeth + 1> teeth{};
    std::array<platform::Point, kTeeth + 1> toothCentres{};
    int brush = 0;
    // The centre of the brush tip's bounds on the stage, when the brush is there.
    std::optional<platform::Point> tip;
    std::string time;
    std::string cleaned;
    std::string lost;
    // Tooth numbers in the play field's decay order (its `shuffleArr`), when it has one.
    std::vector<int> decayOrder;

    // The teeth standing on a frame other than the first.
    std::vector<int> decaying() const;
};

class GameDriver {
public:
    // Called after each presented frame with what it shows; posts touches through the
    // driver. The run stops when it calls `finish`.
    using Plan = std::function<void(GameDriver&, const GameLook&)>;

    explicit GameDriver(Plan plan);
    // Without kept looks, `looks` holds the last one alone (a long soak keeps no history).
    void keepLooks(bool keep) { m_keepLooks = keep; }
    // The application's render mode for the run ("gpu"); none: the default.
    void setRenderMode(std::string mode) { m_renderMode = std::move(mode); }

    // One run of the game through the command's runner, headless with its trace on (and
    // the sound to `wavPath` when given): true when it played to the plan's finish.
    bool play(const std::string& moviePath, const std::string& wavPath = {});

    // --- For a plan, right after the frame it looks at ---
    void press(platform::Point point);
    void move(platform::Point point);
    void release();
    // A press now and its release after the next frame.
    void tap(platform::Point point);
    // The frame just presented: its number, image (null without contents) and checksum.
    uint64_t frame() const { return m_frame; }
    const platform::Image* frameImage() const { return m_image; }
    uint32_t frameChecksum() const { return m_checksum; }
    // Ends the run after this turn.
    void finish();
    // The run being played.
    runtime::TarmoRun& run() const { return *m_run; }
    // The finger's place while it is down.
    std::optional<platform::Point> finger() const { return m_finger; }

    // --- After the run ---
    const std::vector<GameLook>& looks() const { return m_looks; }
    // "frame N XXXXXXXX", a line for each presented frame.
    const std::string& checksumLog() const { return m_checksumLog; }
    // What the run wrote on its error stream: the trace, uncaught errors among it.
    const std::string& trace() const { return m_trace; }
    bool finished() const { return m_finished; }
    // A line for each look whose counters, or root frame out of the intro, differ from
    // the look before: where a failed run went.
    std::string story() const;

private:
    void framePresented(runtime::TarmoRun& run, uint64_t frame, const platform::Image* image, uint32_t checksum);
    void post(int phase, platform::Point point, uint64_t afterFrame);

    Plan m_plan;
    std::string m_renderMode;
    runtime::TarmoRun* m_run = nullptr;
    uint64_t m_frame = 0;
    const platform::Image* m_image = nullptr;
    uint32_t m_checksum = 0;
    std::optional<platform::Point> m_finger;
    // A tap's press came after this frame: the next one releases it.
    std::optional<uint64_t> m_tapReleasedAfter;
    std::vector<GameLook> m_looks;
    bool m_keepLooks = true;
    std::string m_checksumLog;
    std::string m_trace;
    std::string m_stopReason;
    bool m_finished = false;
};

} // namespace gametest
