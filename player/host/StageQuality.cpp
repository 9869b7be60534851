// The display quality: set by name, switched automatically between low and high by how
// the frames keep time, and the full-screen source rectangle. Each change lays the stage
// out again, since the quality is the stage's scale exponent.
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/host/CorePlayer.h"

#include "memory/RuntimeClocks.h"

#include <cmath>
#include <strings.h>

namespace vello {

namespace {

// Bits 0-1 the quality, bit 3 automatic, bit 4 best.
struct QualityName {
    const char* name;
    uint8_t flags;
};
constexpr uint8_t kQualityMask = 3;
constexpr uint8_t kAutomatic = 0x8;
constexpr uint8_t kBest = 0x10;
constexpr QualityName kQualityNames[] = {
    {"LOW", 0},
    {"MEDIUM", 1},
    {"HIGH", 2},
    {"AUTOLOW", 0 | kAutomatic},
    {"AUTOMEDIUM", 1 | kAutomatic},
    {"AUTOHIGH", 2 | kAutomatic},
    {"BEST", 2 | kBest},
};

constexpr int32_t kLowQuality = 0;
constexpr int32_t kHighQuality = 2;
// The layout after a quality change hands the dirty rectangles to the view.
constexpr int32_t kHandOverDirtyRects = 2;
// Frames measured, and frames since the last switch, before the automatic quality moves.
constexpr int32_t kFramesBeforeSwitch = 5;
constexpr int32_t kSamplesBeforeSwitch = 10;

} // namespace

void StageQuality::setQualityByName(const char* name)
{
    if (!name)
        return;
    for (const QualityName& entry : kQualityNames) {
        if (strcasecmp(entry.name, name) != 0)
            continue;
        m_player.m_stage.m_quality = entry.flags & kQualityMask;
        m_player.m_stage.m_bestQuality = (entry.flags & kBest) != 0;
        m_player.m_stage.m_autoQuality = (entry.flags & kAutomatic) != 0;
        if (DisplayList* stage = m_player.mainDisplayList())
            stage->updateStageLayout(kHandOverDirtyRects);
        return;
    }
}

void StageQuality::setFullScreenSourceRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    m_player.m_stage.m_fullScreenSourceRect = {xmin, xmax, ymin, ymax};
    m_player.clampFullScreenSourceRect();
    if (DisplayList* stage = m_player.mainDisplayList())
        stage->updateStageLayout(kHandOverDirtyRects);
}

void StageQuality::recordFrameStatistics()
{
    StageState& stage = m_player.m_stage;
    if (stage.m_autoQuality) {
        const double elapsed =
            double(Gelmo::timerMilliseconds64()) - m_player.m_pacing.m_pacer->m_tickTime.load(std::memory_order_acquire);
        const double period = m_player.m_rootPlayer ? m_player.m_rootPlayer->framePeriod : 0.0;
        if (elapsed > period || m_player.m_pacing.m_framesToAdvance > 1)
            ++stage.m_slowFrames;
        else if (elapsed < std::round(period * 0.25))
            ++stage.m_fastFrames;
    }
    ++stage.m_countedFrames;
    // Only an automatic quality moves: the counters outlive a switch to a fixed quality,
    // which must stay as the script set it.
    if (stage.m_autoQuality && stage.m_countedFrames >= kFramesBeforeSwitch && stage.m_qualitySamples > kSamplesBeforeSwitch) {
        int32_t next = stage.m_quality;
        if (stage.m_quality == kHighQuality) {
            if (stage.m_countedFrames < 3 * stage.m_slowFrames)
                next = kLowQuality;
        } else if (stage.m_countedFrames < 3 * stage.m_fastFrames) {
            next = kHighQuality;
        }
        if (next != stage.m_quality) {
            stage.m_quality = next;
            stage.m_qualitySamples = 0;
            if (m_player.m_displayLists) {
                DisplayListManager::Cursor lists(*m_player.m_displayLists.get());
                while (DisplayList* list = lists.next())
                    list->updateStageLayout(kHandOverDirtyRects);
            }
        }
    }
    ++stage.m_qualitySamples;
}

} // namespace vello
