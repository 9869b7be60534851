// The stage's quality: set by name, moved automatically between low and high by how
// many frames ran late or early, and the full-screen source rectangle
// (StageQuality.cpp). A service of the player, reached through
// `CorePlayer::stageQuality()`; its state is the player's StageState.
#pragma once

#include <cstdint>

namespace vello {

class CorePlayer;

class StageQuality {
public:
    explicit StageQuality(CorePlayer& player)
        : m_player(player)
    {
    }
    StageQuality(const StageQuality&) = delete;
    StageQuality& operator=(const StageQuality&) = delete;

    // The quality by name ("LOW" to "BEST", any letter case); an unknown name changes
    // nothing. A known one lays the stage out again.
    void setQualityByName(const char* name);
    // Stores, clamps and applies the full-screen source rectangle.
    void setFullScreenSourceRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
    // After each tick's display update: the automatic quality moves between low and
    // high by how many frames ran late or early.
    void recordFrameStatistics();

private:
    CorePlayer& m_player;
};

} // namespace vello
