// The player as its movies and timelines know it, over the sound code's floor.
#pragma once

#include "player/movie/IntakeStandIns.h"
#include "player/movie/LoadingState.h"
#include "player/sound/SoundHost.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Gelmo {
class CriticalSection;
}

namespace ovrik {
class AvmCore;
}

namespace vello {

class CoreSoundMix;
class LoaderLink;
class PlayerRuntime;
class ScriptPlayer;
class ScriptThread;
class SObject;
struct SCharacter;
struct SParserBuffer;

// A policy file's load as its loader hands it over: the URL asked for and the one the
// bytes came from, whether the stream succeeded, the text (ended by a 0 byte; null when
// no byte came), the response's header lines (null without any) and the buffer record
// that holds the text.
struct PolicyFileLoad {
    const char* requestUrl = nullptr;
    const char* finalUrl = nullptr;
    bool success = false;
    const char* text = nullptr;
    const char* headers = nullptr;
    const SParserBuffer* buffer = nullptr;
};

class MovieHost : public SoundHost {
public:
    // The player whose collector holds `object`; any collected object.
    static MovieHost* fromGCObject(const void* object) { return static_cast<MovieHost*>(ObjectHost::fromGCObject(object)); }

    // The player's movies and loads.
    LoadingState& loading() { return m_loadingState; }
    const LoadingState& loading() const { return m_loadingState; }
    // A policy file's load is over: its loader hands it to the policy-file manager.
    virtual void policyFileLoaded(const PolicyFileLoad& load);

    // The player's virtual machine core, entered by every entry once attached; the
    // movies' script tags and scenes are read into it.
    ovrik::AvmCore* avmCore() const { return m_avmCore; }
    void attachAvmCore(ovrik::AvmCore* core) { m_avmCore = core; }

    // ---- Movie intake.
    // The player's invalid-data flag, which stops every timeline; the intake raises it too.
    bool invalidData() const override { return m_intakeHost->invalidData; }
    void raiseInvalidData() override { m_intakeHost->invalidData = true; }
    // A node's shape, morph or glyph outline through the shape reader and the drawers
    // (CharacterOutlines.cpp).
    bool drawCharacterOutline(const CharacterOutline& request) override;
    void drawCharacterGpu(const CharacterOutline& request, render::IGPURenderInterface* renderInterface) override;
    bool readGlyphRecords(SCharacter* font, int32_t offset, GlyphRecordSink& sink) override;
    SCharacter* findMovieFont(DisplayMovie* movie, const char* name, int32_t style, bool substitute) override;
    // What every movie of the player talks to while its bytes arrive and its tags are read.
    IntakeHost* intakeHost() { return m_intakeHost; }
    // The application runtime the player runs under, which tells it so; null without one.
    PlayerRuntime* m_runtime = nullptr;
    // The microphone's live audio through a timeline's core speaker (MovieHost.cpp).
    int32_t playLiveAudio(DisplayTimeline* timeline, std::unique_ptr<media::QKMessage> message) override;
    void dropLiveAudio(DisplayTimeline* timeline) override;

    // ---- The player's movies (MovieHost.cpp).
    // The two current target movies, the target index and the root movie.
    std::array<ScriptPlayer*, 2> m_targetMovies{};
    int32_t m_targetIndex = -1;
    ScriptPlayer* m_rootMovie = nullptr;
    // The movie of a level in the list starting at `first`, or null.
    static ScriptPlayer* findLevel(ScriptPlayer* first, int32_t level);
    // A dying movie: the current targets fall back to the root, the list and the
    // streams forget it.
    void forgetMovie(ScriptPlayer* movie);
    // An unloaded movie that lives on until its stream's call returns: no target, level
    // or stream finds it any more (it stays a live movie of the player until it dies).
    void unlinkMovie(ScriptPlayer* movie);
    // The movie player a load into `level` uses, made or cleared; null for a reserved
    // level without permission.
    virtual ScriptPlayer* prepareLevel(const char* url, int32_t level, bool keep, bool reservedAllowed) = 0;
    // The clip a target path names from `base` ("a/b", "/a", "..", "a.b", "_parent",
    // "_root" over the children's instance names); null when a step fails. An empty path
    // is base.
    virtual SObject* clipAtPath(SObject* base, const char* path) = 0;
    // The player-global pool of the virtual machine; null until a core is attached.
    void* playerglobalPool() const { return nullptr; }
    // The host's launch argument (null or empty without one), whether its escaped bytes are
    // read in the system code page, and its release once the root movie has read it.
    virtual char* getLaunchArgument() { return nullptr; }
    virtual bool launchArgumentCodePage() { return false; }
    virtual void freeLaunchArgument() {}
    // A timeline is being destroyed: what the player keeps for it goes (the external
    // callbacks its code registered).
    virtual void timelineDestroyed(ScriptThread* timeline) { (void)timeline; }
    // A movie is reset: the pending loads into it are cancelled, those still queued and
    // those running. A player without a request queue has none.
    virtual void cancelRequestsForMovie(ScriptPlayer* movie) { (void)movie; }

    // ---- Timelines (FrameActions.cpp, FontLookup.cpp).
    // Queues the action blocks of one frame of `clip` without moving its playhead: 1 when
    // done, 0 for a negative frame or one beyond the data received.
    int32_t callFrameActions(ScriptThread* clip, int32_t frame);
    // The character bound to the script-3 class `className` in the movie's domain, or
    // null; a script exception on the way goes to the uncaught handler and answers null.
    // A seam: the default finds none.
    virtual SCharacter* findClassCharacter(ScriptPlayer*, const char*) { return nullptr; }
    // The font character of the font class `className` in the movie toplevel's registry
    // (the DefineFont4 one with `font4`), or null. A seam: the default finds none, a
    // stand-in until the script-3 host reads the Font class's registries.
    virtual SCharacter* findFontClassCharacter(ScriptPlayer*, const char*, bool) { return nullptr; }
    // The style to try at an attempt of the font lookup (styles 0-3: regular, bold,
    // italic, bold italic); any other attempt answers the requested style.
    static int32_t fontStyleFallback(int32_t style, int32_t attempt);

    // ---- The newer engine's display objects of a movie's root (none without the newer
    // engine).
    // Whether the root's display object and its parent's exist and the parent's is a
    // stage bound to a window.
    virtual bool rootOnStage(const SObject* root) = 0;
    // The LoaderInfo of a root whose display object is on a stage dispatches a progress
    // event with its own counts.
    virtual void rootLoaderInfoProgress(SObject* root) = 0;
    // The LoaderInfo of a root movie whose stream failed dispatches "ioError" with
    // `errorId`, when the root has one.
    virtual void rootLoaderInfoIOError(SObject* root, int32_t errorId) = 0;
    // An older-engine movie loaded by a script-3 Loader: its root clip, unless it has its
    // display object already, gets a wrapper that the Loader takes as its content, and the
    // Loader finishes.
    virtual void giveRootToLoader(LoaderLink* loader, SObject* root) = 0;

    // ---- Timelines' sounds and text tables (EventSounds.cpp, MovieTables.cpp).
    // The mixer that takes the timelines' sounds: the one set here, else the globals'
    // (made on first use when `create`); null without either.
    CoreSoundMix* timelineSoundMix(bool create);
    // A button's transition sound: a new channel of no timeline, in the timelines' mix.
    void startButtonSound(SCharacter* sound, SParser& info, int32_t swfVersion) override;
    // The player-wide globals' mixer (made on first use when `create`) and the lock its
    // mixing pass holds while it reads the timelines' stream blocks; null without globals.
    virtual CoreSoundMix* globalSoundMix(bool create) = 0;
    virtual Gelmo::CriticalSection* globalSoundLock() = 0;

protected:
    explicit MovieHost(Gelmo::GC* gc)
        : SoundHost(gc)
    {
    }

    LoadingState m_loadingState;
    // The player's intake side, set once at the player's construction.
    IntakeHost* m_intakeHost = nullptr;
    ovrik::AvmCore* m_avmCore = nullptr;
};

} // namespace vello
