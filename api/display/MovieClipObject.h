// The native half of vello.display.MovieClip: playing, stopping and moving the clip's
// timeline by frame, label and scene, the frame, label and scene queries, the enabled and
// trackAsMenu flags, and the frame scripts compiled timeline classes register. The
// timeline counts frames from 0; script sees them from 1 and relative to the current
// scene. A goto asked for inside the clip's own frame script waits until that script
// returns (the pending frame); play and stop never wait.
#pragma once

#include "api/display/SpriteObject.h"
#include "memory/WriteBarrier.h"
#include "vm/core/Atom.h"
#include "vm/core/HeapHashtable.h"

#include <cstdint>

namespace vello {
class ScriptThread;
}

namespace ovrik {

class ArrayObject;

class MovieClipClass : public DisplayObjectClassBase {
public:
    // `new MovieClip()` is allowed: the class is not player-only.
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class MovieClipObject final : public SpriteObject {
public:
    MovieClipObject(VTable* vtable, ScriptObject* prototype)
        : SpriteObject(vtable, prototype)
    {
    }
    ~MovieClipObject() override;

    // --- Playing and moving ---

    void play();
    void stop();
    void nextFrame();
    void prevFrame();
    void nextScene();
    void prevScene();
    // Resolves `frame` (a 1-based number, a numeric string or a label) within `scene`
    // (null: the current one) and goes there, playing when `play` is not 0.
    // ArgumentError SceneNotFound or FrameLabelNotFound when it names nothing.
    void gotoFrame(int32_t play, Atom frame, String* scene);
    void gotoAndStop(Atom frame, String* scene) { gotoFrame(0, frame, scene); }
    void gotoAndPlay(Atom frame, String* scene) { gotoFrame(1, frame, scene); }
    // Pairs of a 0-based frame and a function; ArgumentError TooFewArguments for an odd
    // count or fewer than two.
    void addFrameScript(const Atom* rest, uint32_t count);

    // --- Queries ---

    int32_t get_currentFrame();
    int32_t get_totalFrames();
    int32_t get_framesLoaded();
    String* get_currentLabel();
    String* get_currentFrameLabel();
    ScriptObject* get_currentScene();
    ArrayObject* get_scenes();
    bool get_enabled() const { return flagProperty(kEnabled, true); }
    void set_enabled(bool value);
    bool get_trackAsMenu() const { return flagProperty(kTrackAsMenu, false); }
    void set_trackAsMenu(bool value) { setFlagProperty(kTrackAsMenu, value); }

    // --- Scenes and labels ---

    // The scene the current frame lies in: 0 without scene data.
    int32_t currentSceneIndex();
    // That scene's first frame (0-based); 0 without scene data.
    int32_t currentSceneStartFrame();
    int32_t currentSceneOffset() { return currentSceneStartFrame(); }
    // A new Scene of scene `index`; null for an index the timeline does not have.
    ScriptObject* makeScene(int32_t index);
    // FrameLabel objects of the timeline's FrameLabel tags, each with the 1-based frame it
    // lies in, found by scanning the tags; the reader's position is left as it was. A
    // malformed tag ends the scan and marks the movie corrupt; data not all there yet
    // ends it quietly.
    ArrayObject* buildFrameLabels(vello::ScriptThread* timeline);
    ArrayObject* scanFrameLabels() { return buildFrameLabels(timeline()); }

    // --- Frame scripts, asked by the player's queued-script step ---

    bool hasFrameScriptForCurrentFrame() override;
    bool hasFrameScript(int32_t frame) override { return isObject(frameScriptOf(frame)); }
    // Runs the script of `frame` in `attempt`; an exception it throws stops the clip and
    // is reported as the clip's uncaught error, never leaving here.
    bool runFrameScript(int32_t frame, TryFrame& attempt) override;
    bool hasPendingGoto() const override { return m_pendingFrame != -1; }
    void runPendingGoto() override;

    // Frames outside [0, 2^28) are not kept: a movie's frame count is 16 bits.
    static constexpr int32_t kFrameScriptFrameLimit = 1 << 28;

private:
    vello::ScriptThread* timeline() const;
    // Goes to the 0-based `target` now, or records it when the clip's own frame script
    // runs.
    void applyTarget(int32_t target, bool play);
    // The new frame's objects are made and its scripts run at once for SWF 10 and later.
    void executeQueuedAfterGoto();
    int32_t swfVersion() const;
    // The script registered for `frame`; undefined when there is none. The queued step
    // asks whether a clip has work and then runs it: the second question is answered
    // from the first.
    Atom frameScriptOf(int32_t frame) { return frame == m_lookedUpFrame ? m_lookedUpScript : lookUpFrameScript(frame); }
    Atom lookUpFrameScript(int32_t frame);
    // Tells the clip's node that `frame` has a script (SObject::frameWithScript).
    void noteFrameWithScript(int32_t frame);

    Gelmo::WriteBarrierRC<HeapHashtableRC> m_frameScripts;
    // The last frame asked of the table and its answer (-1: none kept); the table holds
    // the script, and every change to the table forgets the answer.
    int32_t m_lookedUpFrame = -1;
    Atom m_lookedUpScript = undefinedAtom;
    int32_t m_pendingFrame = -1;
    uint8_t m_pendingPlay = 0;
    uint8_t m_inFrameScript = 0;
};

inline ScriptObject* MovieClipClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MovieClipObject(ivtable, prototype);
}

} // namespace ovrik
