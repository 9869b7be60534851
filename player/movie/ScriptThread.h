// A timeline: a parser over a movie's tags that executes them frame by frame.
//
// The movie's main timeline is its ScriptPlayer; a sprite's timeline reads the sprite's
// own tag stream out of the same body buffer. Tags run in place; nothing is copied.
#pragma once

#include "player/core/Counted.h"
#include "player/display/ClipActions.h"
#include "player/display/DisplayTimeline.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/SoundStream.h"
#include "player/movie/TimelineSound.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace media {
class QKMessage;
struct SoundXform;
} // namespace media

namespace ovrik {
class String;
}

namespace vello {

class CoreSpeaker;
class CSoundChannel;
class MovieHost;
class ScriptThreadObserver;
class ScriptSoundObject;
class SObject;
class ScriptPlayer;
struct SCharacter;

class ScriptThread;
class ActionList;

// STAND-IN for the older engine's behaviours: a behaviour list knows its timeline and
// where the clip actions of its clip's placement lie (their bytes in the movie's data
// and their length, their position in the movie's whole stream, their movie's version),
// which a copy of the clip is placed with.
struct BehaviorList {
    ScriptThread* owner = nullptr;
    const uint8_t* clipActions = nullptr;
    int32_t clipActionsLength = 0;
    int32_t clipActionsPosition = 0;
    int32_t swfVersion = 0;
    ScriptPlayer* clipActionsMovie = nullptr;
};

// The scenes and frame labels of a DefineSceneAndFrameLabelData tag. The arrays live in
// the player's collector; every name is an interned string the entry holds one reference to.
struct SceneEntry {
    uint32_t frameOffset = 0;
    ovrik::String* name = nullptr;
    uint32_t frameCount = 0;
};
struct FrameLabelEntry {
    uint32_t frame = 0;
    ovrik::String* name = nullptr;
};
struct SceneAndFrameLabelData {
    SceneEntry* scenes = nullptr;
    uint32_t sceneCount = 0;
    FrameLabelEntry* labels = nullptr;
    uint32_t labelCount = 0;

    // Drops the names' references and frees both arrays.
    void clear(Gelmo::GC* gc);
};

// Tells code that calls into script whether a timeline survived the call: the timeline
// holds one reference and clears `timeline` when it dies.
struct ScriptThreadLifeHandle final : Counted {
    explicit ScriptThreadLifeHandle(ScriptThread* owner)
        : timeline(owner)
    {
    }
    ScriptThread* timeline = nullptr;
    // The timeline's handle, made with the timeline's own reference on first use.
    static ScriptThreadLifeHandle* of(ScriptThread* timeline);
};

// The timeline flags and clip events, the fields placement and the display list read,
// and the operations they start are those of the timeline's display side
// (`DisplayTimeline`).
class ScriptThread : public DisplayTimeline {
public:
    // The character id and type of the root object buildFrame places.
    static constexpr uint16_t kRootCharacterId = 0xfffe;

    // The depth that stands for `_global`: no timeline of a scope chain answers it.
    static constexpr int32_t kGlobalLevel = 15999;

    // doTag and buildFrame results beside the load state.
    static constexpr int32_t kEndAlreadyReached = 2;
    static constexpr int32_t kWait = 1;
    static constexpr int32_t kInvalidHeader = -1;
    static constexpr int32_t kNoRootObject = -2;
    static constexpr int32_t kNoPlayer = -3;

    ScriptThread() = default;
    // A timeline of `owner`: the initial flags, listed among the player's live timelines.
    explicit ScriptThread(MovieHost* owner);
    ~ScriptThread() override;
    // Ties the timeline to `owner`, which gives it an older-engine object unless it has
    // one: the object that stands for its root clip (bound once the root is placed), or
    // an ordinary one for a newer-engine movie's timeline.
    void setPlayer(MovieHost* owner);

    // Executes one tag: kEndAlreadyReached, kWait (tag incomplete or imports pending),
    // kInvalidHeader, or the load state after the tag.
    int32_t doTag();
    // doTag while curFrame < target and the result is 0.
    int32_t doTags(int32_t target);
    // --- Frames (Timeline.cpp) ---

    int32_t buildFrame(int32_t target, bool seek = false) override;
    // Places the timeline's root object (character kRootCharacterId) at its depth in its
    // display list and binds it to the timeline; null when it cannot be made.
    SObject* placeRootObject();
    // Stops the media and rebuilds `frame` (0 for a negative one) exactly.
    void seekFrame(int32_t frame);
    // The per-tick step: `delta` frames on, looping or stopping at the end.
    void advanceTimelines(int32_t delta);
    // Starts playing; `fromEnd` restarts a stopped, non-looping timeline at its last frame.
    void play(bool fromEnd);
    void resetMedia();
    // SoundStreamHead and SoundStreamHead2: the stream's format and samples per block.
    void soundStreamHead();
    // SoundStreamBlock met while no channel is open: a playing timeline opens the stream's
    // channel, which from then on takes its blocks through the feed.
    void soundStreamBlock();
    // Stops and releases the stream's channel; a main timeline buffers again before the
    // next stream starts.
    void stopStreamSound();
    // The streaming-sound state, made on first use.
    SoundStream* getSoundStream();
    // A streaming-sound state as a timeline starts with it: no format, no block, no
    // channel, fresh, the identity sound transform.
    static void initSoundStreamState(SoundStream& record);
    // The stream's sound record follows its state again: the format and the samples of
    // a frame (the player's frame advance, after the streams changed; under the mixer's
    // lock once a channel plays it).
    void refreshSoundStream();
    // Before each MP3 stream block is decoded: the first block after a start or a seek,
    // and any block with a negative seek count, makes the next block with samples skip
    // its seek samples.
    void applyStreamSeekSamples();
    // Reads one SOUNDINFO record into `channel`, or steps over it without one. At most
    // eight envelope points are kept; further points are skipped.
    static void readSoundInfo(SParser& parser, CSoundChannel* channel);
    // Empties the timeline: no data, no frames, the load state cleared, playing.
    void clearState();
    void showFrame();
    // The movie waits for no other movie's exports: true at once without a waited-for
    // level; otherwise, once the movie at that level is ready, the imports are resolved
    // here and the answer is whether the wait is over.
    bool importsReady();
    bool triggerClipEvent(uint32_t event, int32_t keyCode = 0, int32_t buttonState = kNoButtonState,
                          bool handlerFlag = false, ActionList* list = nullptr) override;
    bool seekLabel(const char* label) override;
    // The construct event of a new clip, queued on a list of its own and handed to the
    // player as a new action context.
    void queueConstructEvent();
    // Sets the play state of the video objects of the root object and its direct children.
    void updateVideoObjects(bool playing);

    // --- Scans: each reads tag headers only and leaves the position where it was ---

    // The frame (0-based) of the first FrameLabel named `label` met in frame `firstFrame`
    // or later, or -1. Names compare exactly with `caseSensitive`, else ignoring ASCII case.
    int32_t findLabel(const char* label, int32_t firstFrame, bool caseSensitive);
    int32_t scanLimit() const;
    // The name of the FrameLabel in `frame`, pointing into the tag data; null when the
    // frame has none or is not all there.
    const char* frameLabelAt(int32_t frame);
    // Fills `record` from the tag body at the parser's position; `totalFrames` gives the
    // last scene its length. Malformed data raises the player's invalid-data flag, the
    // record keeping what was read.
    static void parseSceneAndFrameLabelData(SceneAndFrameLabelData& record, MovieHost* player, SParser& parser,
                                            int32_t totalFrames);
    // A malformed tag header was met: stops every timeline of the player.
    void raiseInvalidData();
    DisplayMovie* displayMovie() const override;
    bool isMainTimeline() const override;

    // --- Placement and the other control tags of a timeline (PlacementTags.cpp) ---

    // Runs the handler of a control tag this file owns; false for other codes.
    bool runTimelineTag(int32_t code);
    void placeObjectTag();
    // PlaceObject2, or PlaceObject3 with `third`.
    void placeObject2Tag(bool third);
    // RemoveObject (5) and RemoveObject2 (28).
    void removeObjectTag(int32_t code);
    void setTabIndex();
    void videoFrame();
    // Queues the tag's action bytes unless the frames are being caught up.
    void doAction();

    // --- Definition tags (CharacterTags.cpp, CharacterDictionary.cpp) ---

    // Runs the handler of a definition tag this folder owns; false for other codes.
    bool runDefinitionTag(int32_t code);
    // The handlers of DefinitionTags.cpp; false for other codes.
    bool runMediaDefinitionTag(int32_t code);
    // FreeCharacter, and replacement of a definition (`force`: destroyed even if shown).
    void freeCharacter(uint16_t id, bool force);
    void exportAssets();
    // The record exported under `name` by the timeline's movie, then by its altPlayer.
    SCharacter* findExportedCharacter(const char* name);
    // The font `name` in `style` of the timeline's movie, then of its altPlayer, with
    // substitution (FontLookup.cpp).
    SCharacter* findFontByStyle(const char* name, int32_t style, bool font4);
    void defineShape(int32_t code);
    void defineMorphShape(int32_t code);
    void defineScalingGrid();
    void defineBits();
    void jpegTables();

    // --- Fonts, texts, buttons, sounds, sprites, video and binary data (DefinitionTags.cpp) ---

    void defineFont();
    // DefineFont2 and DefineFont3.
    void defineFont2(int32_t code);
    void defineFont4();
    // DefineFontInfo and DefineFontInfo2.
    void defineFontInfo(int32_t code);
    void defineFontAlignZones();
    void csmTextSettings();
    // Reads the font's name (and for a font-info tag its flags and language) at the
    // position and registers the font under its style and name; false when the name is
    // shorter than its length (the invalid-data flag is then raised).
    bool registerFontName(SCharacter* font, bool fontInfo);
    void defineText(int32_t code);
    void defineEditText();
    void defineButton(int32_t code);
    // DefineButtonSound (`cxform` false) and DefineButtonCxform.
    void defineButtonSound(bool cxform);
    // DefineSound read through `parser` (this timeline, or a look-ahead parser over its
    // tags); `internal` for a sound the player made itself.
    void defineSound(SParser& parser, bool internal);
    void defineSprite();
    void defineVideoStream();
    void defineBinaryData();
    // Whether the player's invalid-data flag is raised.
    bool invalidDataRaised() const;

    // A second movie that export-name lookups search after `player`.
    ScriptPlayer* altPlayer = nullptr;
    int32_t curFrame = -1;
    int32_t firstAbcPos = -1;
    // The clip events fired this frame (see `eventAlreadyTriggered`).
    uint32_t firedClipEvents = 0;
    const char* frameLabel = nullptr;
    // The player that owns the timeline; null for a movie made without one.
    MovieHost* splayer = nullptr;
    // The streaming-sound state; null until first asked for.
    std::unique_ptr<SoundStream> soundStream;
    CountedPtr<ScriptThreadLifeHandle> lifeHandle;

    // --- Event sounds, the stream feed and the timeline's end (EventSounds.cpp, TimelineEnd.cpp) ---

    // The behaviour list of a timeline that has one.
    virtual BehaviorList* behaviorList() { return nullptr; }
    // StartSound (the id read from `parser` when -1, then its SOUNDINFO) and the older
    // engine's Sound.start (no parser: a positive offset in seconds and a loop count).
    void startSound(SParser* parser, ScriptSoundObject* soundObject, int32_t soundId, double offsetSeconds,
                    int32_t loops);
    // StartSound2: the sound linked to a script-3 class.
    void startSound2(SParser& parser);
    // Reads on to the end of the next frame, copying its stream blocks into the stream
    // channel's ring and running the sound tags met: 1 when a frame was handed over or the
    // stream ended, 0 when the caller must wait.
    int32_t feedSoundStream(int32_t request);
    // The main thread's data request of a stream channel: feeds the channel's timeline.
    static int32_t soundStreamCallback(CSoundChannel* channel, int32_t request);
    // The tick's sound service: every timeline with an open stream is fed a few frames
    // ahead of the pass.
    static void feedSoundStreams(MovieHost* owner);
    // Makes `channel` the stream's channel, fed through a ring of its own.
    void openStreamFeed(CSoundChannel* channel);
    // The seek adjustment of one MP3 block's counts; the frames the decoder skips.
    int32_t applyStreamSeekSamples(int32_t& sampleCount, int32_t seekSamples);
    // The timeline as the mixer's channels name it, refreshed with the timelines above it.
    TimelineSoundFace* soundFace();
    // Refreshes this timeline's own face under the face `above`, already refreshed.
    TimelineSoundFace* refreshOwnSoundFace(TimelineSoundFace* above);
    // The player that owns the timeline, else its movie's; null without either.
    MovieHost* owningPlayer() const;
    // The timeline's four action lists, made on first use.
    TimelineActionLists* getActionLists();
    // Keeps one sound-player record, for `character`, and starts it; null without a player.
    TimelineSoundPlayer* startSoundPlayer(const void* settings, SCharacter* character);
    void releaseSoundPlayer();
    // Plays a live audio message (attached or looped-back microphone audio, a net
    // stream's) through the timeline's core speaker, made for `netStream` (null for a
    // microphone) on first use and made again when another net stream's audio comes;
    // `netStreamXform` is the net stream's transform (null for none). What the speaker's
    // `acceptMessage` answers.
    int32_t startSoundPlayer(std::unique_ptr<media::QKMessage> message, const void* netStream,
                             const media::SoundXform* netStreamXform);
    // Destroys the timeline's core speaker, if any.
    void dropCoreSpeaker();

    struct CoreSpeakerDeleter {
        void operator()(CoreSpeaker* speaker) const;
    };
    std::unique_ptr<CoreSpeaker, CoreSpeakerDeleter> coreSpeaker;
    std::unique_ptr<TimelineSoundFace> soundFaceRecord;
    std::unique_ptr<TimelineSoundPlayer> soundPlayer;
    // Told of the timeline's end, the second first.
    ScriptThreadObserver* observers[2] = {};
    // Tells both observers, the second first, that the timeline is over for them, and
    // forgets them: at the timeline's end, and when its content is stopped.
    void detachObservers();
    Gelmo::WriteBarrier<TimelineActionLists> actionLists;

    // --- Script and symbol tags (ScriptTags.cpp) ---

    // Runs the handler of a script or symbol tag this file owns; false for other codes.
    bool runScriptTag(int32_t code);
    void doInitAction();
    // Hands the DoABC blocks, then the SymbolClass entries, from the first ABC position
    // to the ShowFrame to the virtual machine, each tag once, then runs the queued
    // entry scripts.
    void decodeAbcBlocks();
    // ImportAssets2 and ImportAssets: the movie finds or loads the exporter and waits for
    // its level; the entries are read when the imports are bound.
    void importAssets();
    void importAssetsV1();
    void importFrom(bool secondForm);
    void scriptLimits();
    void debugID();
    void enableDebugger();
    void placeBitmapTag();
    void defineSceneAndFrameLabelData();
    // ShowFrame's share of the script bridge: the timeline's node waits for
    // construction or for its frame script.
    void queueFrameScripts();
    // The positions of the ABC and SymbolClass tags already handed over.
    std::unordered_set<int32_t> decodedAbcTags;
    // The scenes and labels of the timeline; none without a DefineSceneAndFrameLabelData
    // tag or when the tag named no scene. The arrays are the collector's and stay as
    // long as the timeline.
    SceneAndFrameLabelData sceneData;

    // --- Older-engine clip construction (ScriptGlobals.cpp) ---
    void applyInitObject() override;

    // --- Copies and replacements of clips by script (ClipCopies.cpp) ---

    // A copy of the clip `source` at `depth` under this timeline's root object, placed as
    // a script's placement with whatever was at the depth removed first: the source's
    // character (a copy of a run-time record), matrix, colour transform, clip depth and
    // clip actions, `name` unless it is undefined, and `initObject` to take its members
    // from; then, while the source still lives, its drawing, scale-9 grid and (SWF 9
    // and later) blend mode and cached-surface settings. The new node, or null.
    SObject* duplicateClip(ScriptThread* source, const ScriptAtom& name, int32_t depth, ScriptObject* initObject);
    // Removes `clip`'s node from this timeline's root object (with `matchCharacter`, only
    // a node of the clip's character there); with `replace`, an empty clip that keeps its
    // depth, transforms, name, cached-surface settings and clip actions takes its place,
    // and is answered.
    SObject* replaceClip(ScriptThread* clip, bool replace, bool matchCharacter);

protected:
    void runControlTag(int32_t code);
    void giveOlderMovieToLoader();
    SCharacter* newCharacterOfTag();
    SCharacter* characterNamedByTag();
    void keepRestOfTag(SCharacter* character);

    ClipActionHolder m_clipActions;

public:
    const ClipActionHolder* clipActionHolder() const override { return m_clipActions.head ? &m_clipActions : nullptr; }
    ClipActionHolder* clipActions() override
    {
        m_clipActions.thread = this;
        return &m_clipActions;
    }
};

// A timeline that also carries a behaviour list (clips whose handlers come from a list).
class BehaviorListScriptThread : public ScriptThread {
public:
    explicit BehaviorListScriptThread(MovieHost* owner);
    BehaviorList* behaviorList() override { return &m_behaviors; }
    void keepClipActions(const PlaceRecord& record) override;

private:
    BehaviorList m_behaviors;
};

} // namespace vello
