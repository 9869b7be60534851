// The player's operation groups, each a service of its own header that holds the player
// (or the records it works on): the player keeps them in this one record and hands each
// out through its accessor of the same name (`CorePlayer::frameTick()`, `checks()`, ...).
#pragma once

#include "player/host/DebuggerNotices.h"
#include "player/host/FramePacing.h"
#include "player/host/FrameTick.h"
#include "player/host/MovieLoading.h"
#include "player/host/MovieReset.h"
#include "player/host/ParkedSounds.h"
#include "player/host/PlayerChecks.h"
#include "player/host/PlayerStatistics.h"
#include "player/host/PlayerTextScratch.h"
#include "player/host/PlayerTimers.h"
#include "player/host/StageQuality.h"
#include "player/host/UrlRequests.h"
#include "player/host/UrlStreamQueue.h"

namespace vello {

class CorePlayer;

struct PlayerOperations {
    // Each service keeps references into the player only, so the player's members it
    // names need not be built yet.
    explicit PlayerOperations(CorePlayer& player);
    PlayerOperations(const PlayerOperations&) = delete;
    PlayerOperations& operator=(const PlayerOperations&) = delete;

    ParkedSounds m_parkedSounds;
    PlayerChecks m_checks;
    FrameTick m_frameTick;
    MovieReset m_movieReset;
    PlayerTimers m_playerTimers;
    FramePacing m_framePacing;
    MovieLoading m_movieLoading;
    StageQuality m_stageQuality;
    PlayerTextScratch m_textScratch;
    DebuggerNotices m_debuggerNotices;
    PlayerStatistics m_statistics;
    UrlRequests m_urlRequests;
    URLStreamQueue m_urlStreamQueue;
};

} // namespace vello
