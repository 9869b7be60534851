// The ways a player drops what its movies built: the playback abort, reported once and
// followed by a reset; the movie reset itself; the numbered levels. And the activation
// entries of the application and of a native window.
#include "player/host/IntervalMgr.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerWindow.h"
#include "player/script2/ScriptPaths.h"
#include "net/http/security/SecurityScopes.h"

#include "player/sound/PlatformSoundMix.h"

namespace vello {

namespace {

// Clip property indices the reset writes.
constexpr int32_t kXScale = 2;
constexpr int32_t kYScale = 3;
constexpr int32_t kRotation = 10;
// The stage layout's full redraw.
constexpr int32_t kRedrawAll = 2;
// Window deactivation drops the focus from this SWF version on.
constexpr int kFocusDropVersion = 11;

void saveFocus(DisplayList& list)
{
    list.savedFocusTarget = list.focusRectOwner.value();
    list.savedFocusRect = list.focusTargetRect;
}

} // namespace

bool MovieReset::checkPlaybackAbort()
{
    if (m_player.m_timers.m_intervalsRunning || !m_player.m_life.m_playbackAborted)
        return false;
    if (!m_player.m_life.m_abortReported) {
        m_player.m_life.m_abortReported = true;
        m_player.hostCommand("FSCommand:quit", nullptr, false);
        resetMovie(true);
    }
    return true;
}

void MovieReset::resetMovie(bool resetSecurity)
{
    runPlayerEntry(&m_player, [this, resetSecurity] {
        const bool suppressResize = m_player.m_stage.m_suppressResize;
        m_player.m_stage.m_suppressResize = true;
        // Every persistent shared object is written while its data is still whole, then
        // every one goes.
        flushSharedObjects(1);
        m_player.m_life.m_blockCount = 0;
        m_player.m_services.m_externalInterface.reset();
        {
            Gelmo::CriticalSectionGuard guard(m_player.m_pacing.m_pacer->m_pacingLock);
            if (m_player.m_services.m_intervals)
                m_player.m_services.m_intervals->clear();
        }
        m_player.m_services.m_localConnections.reset();
        m_player.m_services.m_localConnections2.reset();
        m_player.m_services.m_fileReferences.reset();
        if (m_player.m_globals && m_player.m_globals->soundMix)
            m_player.m_globals->soundMix->stopPlayerChannels(&m_player);
        const bool keepStage = !m_player.m_life.m_shutDown && !m_player.m_life.m_playbackAborted;
        SObject* const stageRoot = m_player.m_displayList ? m_player.m_displayList->root.value() : nullptr;
        if (keepStage && stageRoot) {
            m_player.m_seams.clipProperties->setClipProperty(m_player, stageRoot, kRotation, 0);
            m_player.m_seams.clipProperties->setClipProperty(m_player, stageRoot, kXScale, 100);
            m_player.m_seams.clipProperties->setClipProperty(m_player, stageRoot, kYScale, 100);
        }
        m_player.m_life.m_tearingDown = true;
        if (m_player.m_displayLists) {
            DisplayListManager::Cursor lists(*m_player.m_displayLists.get());
            while (DisplayList* list = lists.next()) {
                if (SObject* root = list->root.value())
                    root->destroyChildren(list);
            }
        } else if (stageRoot) {
            stageRoot->destroyChildren(m_player.m_displayList.get());
        }
        m_player.m_life.m_tearingDown = false;
        if (DisplayList* stage = m_player.m_displayList.get()) {
            stage->resetHitCache();
            stage->primaryButton.node = nullptr;
            stage->secondaryButton.node = nullptr;
            stage->focusRectOwner = nullptr;
            stage->savedFocusTarget = nullptr;
            if (SObject* root = stage->root.value())
                root->setScriptObject(nullptr);
        }
        PointerState& pointer = m_player.m_pointer;
        for (void** target : {&pointer.m_rollOverTarget, &pointer.m_mouseDownTarget, &pointer.m_lastClickTarget, &pointer.m_middleMouseDownTarget,
                              &pointer.m_lastMiddleClickTarget, &pointer.m_rightMouseDownTarget, &pointer.m_lastRightClickTarget,
                              &pointer.m_gestureTarget})
            *target = nullptr;
        clearLevels();
        m_player.stopMovie();
        if (keepStage && m_player.m_displayList) {
            m_player.m_displayList->updateStageLayout(kRedrawAll);
            attachMovieRoot(m_player.m_rootMovie);
        }
        m_player.m_services.m_netConnectionIO = nullptr;
        // The table starts over: the contexts made until now are forgotten (each lives on
        // while something holds it).
        if (resetSecurity) {
            m_player.m_securityContexts.clear();
            m_player.m_security.m_rootContext = nullptr;
        }
        if (m_player.m_services.m_editTexts)
            m_player.m_services.m_editTexts->removeAll();
        if (keepStage && m_player.m_displayList)
            m_player.m_displayList->createRoot(m_player.gc());
        m_player.m_stage.m_suppressResize = suppressResize;
    });
}

void MovieReset::clearLevels()
{
    // Every level but the root goes; the root movie is emptied.
    ScriptPlayer* const root = m_player.m_rootMovie;
    for (ScriptPlayer** link = &m_player.m_loadingState.m_movieList; *link;) {
        ScriptPlayer* const movie = *link;
        if (movie == root) {
            link = &movie->nextMovie;
            continue;
        }
        // The movie unlinks itself as it goes; movies are collected, freed here at once
        // (or when the call of its stream that unloads it returns).
        movie->destroyUnloaded();
    }
    m_player.m_viewState.m_cursorHidden = false;
    if (!root)
        return;
    root->clearMovie();
    if (!root->actionScript3)
        return;
    // Script objects of an ActionScript 3 movie keep pointing at it, so it is not used
    // again: it leaves the list for the collector, and a new empty movie is the root.
    m_player.timelines().m_newThreads.clear();
    if (m_player.m_life.m_shutDown || m_player.invalidData())
        return;
    ScriptPlayer* const fresh = m_player.movieLoading().newMovie();
    if (!fresh)
        return;
    fresh->rootMovie = true;
    m_player.m_loadingState.m_movieList = fresh;
    m_player.m_rootMovie = fresh;
    for (ScriptPlayer*& target : m_player.m_targetMovies) {
        if (target == root)
            target = fresh;
    }
    if (DisplayList* stage = m_player.mainDisplayList()) {
        fresh->setDisplayList(stage);
        if (stage->rootScriptPlayer == root)
            stage->rootScriptPlayer = fresh;
    }
    if (m_player.m_rootPlayer.get() == root) {
        m_player.m_rootPlayer.replace(fresh);
        // The root character follows the root movie, never naming a dead one.
        if (DisplayList* stage = m_player.mainDisplayList(); stage && stage->rootCharacter)
            stage->rootCharacter->movie = fresh;
    }
}

void MovieReset::flushSharedObjects(int32_t mode)
{
    if (m_player.m_flushSharedObjects && !(m_player.m_heap && m_player.m_heap->status() == Gelmo::MemoryStatus::Aborted))
        m_player.m_flushSharedObjects(mode);
}

ScriptPlayer* CorePlayer::prepareLevel(const char* url, int32_t level, bool keep, bool reservedAllowed)
{
    if (level >= kReservedLevel && !reservedAllowed)
        return nullptr;
    if (level == 0 && m_rootMovie && m_rootMovie->headerCollected > 0 && !keep && !m_stage.m_suppressResize)
        movieReset().resetMovie(false);
    ScriptPlayer* movie = level == 0 && m_rootMovie ? m_rootMovie : findLevel(m_loadingState.m_movieList, level);
    if (!movie) {
        movie = movieLoading().newLevelMovie(level);
        if (!movie)
            return nullptr;
        // Linked right after the root.
        if (ScriptPlayer* root = m_rootMovie; root && root != movie) {
            m_loadingState.m_movieList = movie->nextMovie;
            movie->nextMovie = root->nextMovie;
            root->nextMovie = movie;
        }
        if (level == 0 && !m_rootMovie) {
            m_rootMovie = movie;
            movie->rootMovie = true;
        }
        movie->url = url ? url : "";
    } else if (!keep && (movie->headerCollected > 0 || level != 0)) {
        movie->clearMovie();
    }
    {
        const ActiveScriptPlayerReset noActiveMovie(*this);
        movieReset().attachMovieRoot(movie);
    }
    if (m_security.m_currentContext) {
        if (ScriptObject* object = timelineObject(movie))
            object->setSecurityContext(m_security.m_currentContext);
    }
    return movie;
}

void MovieReset::attachMovieRoot(ScriptPlayer* movie)
{
    if (!movie)
        return;
    if (DisplayList* stage = m_player.mainDisplayList())
        movie->setDisplayList(stage);
    if (movie->newThreadSlot == 0)
        m_player.timelines().m_newThreads.add(movie);
}

void CorePlayer::unloadLevel(int32_t level)
{
    if (level == 0) {
        movieReset().resetMovie(false);
        return;
    }
    // Movies are collected; an unloaded level unlinks itself at once and is freed at
    // once, or when the call of its stream that unloads it returns.
    if (ScriptPlayer* movie = findLevel(m_loadingState.m_movieList, level); movie && movie != m_rootMovie)
        movie->destroyUnloaded();
}

void CorePlayer::unloadClipMovie(ScriptThread* clip, uint8_t, uint8_t)
{
    if (!clip)
        return;
    // A level's own timeline unloads its level; a clip's loaded content goes with the
    // clip's movie, which the clip's own loading code unbinds.
    for (ScriptPlayer* movie = m_loadingState.m_movieList; movie; movie = movie->nextMovie) {
        if (static_cast<ScriptThread*>(movie) == clip) {
            unloadLevel(movie->depth);
            return;
        }
    }
    clip->clearState();
}

void CorePlayer::setActiveFromHost(bool active)
{
    m_life.m_hostActive = active;
    setActive(active);
}

void CorePlayer::setActive(bool active)
{
    runPlayerEntry(this, [this, active] {
        if (!m_displayList)
            return;
        if (avmCore())
            m_seams.scriptEnvironment->activateEvent(*this, active);
        m_life.m_active = active;
        if (!active && m_activeWindowList) {
            saveFocus(*m_activeWindowList);
            m_activeWindowList->assignFocus(nullptr, DisplayList::kFocusRectCleared, false, nullptr);
        }
    });
}

void coreplayer::Window::setActive(bool active)
{
    runPlayerEntry(player, [this, active] {
        player->setHostRecord(&hostRecord);
        player->m_activeWindowList = displayList;
        if (player->avmCore() && hasScriptWindow && activationEvents)
            player->seams().scriptEnvironment->windowActivateEvent(*player, scriptWindow, active);
        onActivationChanged(active);
        if (active)
            return;
        if (displayList) {
            saveFocus(*displayList);
            if (player->version().currentSwfVersion() >= kFocusDropVersion)
                displayList->assignFocus(nullptr, DisplayList::kFocusRectCleared, false, nullptr);
        }
        if (player->getHostRecord() == &hostRecord) {
            player->setHostRecord(nullptr);
            player->m_activeWindowList = nullptr;
        }
    });
}

} // namespace vello
