// The player's seams: one for each interface through which its frame tick, its resets and
// activations (`TickSeams.h`) and its views (`ViewSeams.h`) reach other parts of the
// player or subsystems not built yet. Each answers with its interface's own
// implementation until something is installed; tests install their recording fakes
// through `CorePlayer::seams()`.
#pragma once

#include "player/display/Seam.h"
#include "player/host/TickSeams.h"
#include "player/host/ViewSeams.h"

namespace vello {

struct PlayerSeams {
    Seam<tickseams::ScriptEnvironment> scriptEnvironment;
    Seam<tickseams::FrameStatistics> frameStatistics;
    Seam<tickseams::StreamSounds> streamSounds;
    Seam<tickseams::Broadcasts> broadcasts;
    Seam<tickseams::ClipProperties> clipProperties;
    Seam<viewseams::MouseDispatch> mouse;
    Seam<viewseams::TouchDispatch> touch;
    Seam<viewseams::Gestures> gestures;
    Seam<viewseams::ClipEvents> clipEvents;
    Seam<viewseams::StageEvents> stageEvents;
    Seam<viewseams::TextFields> textFields;
    Seam<viewseams::StagePan> stagePan;
};

} // namespace vello
