// The player as its side of ActionScript 3 knows it, over the classic text fields' floor.
#pragma once

#include "player/textfields/TextFieldHost.h"

#include <cstddef>
#include <cstdint>

namespace ovrik {
class TraceOutput;
} // namespace ovrik

namespace vello {

struct AvmCoreInitialSettings;
class DisplayList;
class DisplayListManager;
class ProfileRecorder;

class Script3Host : public TextFieldHost {
public:
    // The player whose collector holds `object`; any collected object.
    static Script3Host* fromGCObject(const void* object) { return static_cast<Script3Host*>(ObjectHost::fromGCObject(object)); }

    // ---- What the player's virtual machine core asks of the player.
    // The virtual machine's start-up settings of the player's globals; null without them.
    virtual const AvmCoreInitialSettings* vmSettings() const = 0;
    // The player's display lists (one for each stage); null until the player made them.
    virtual DisplayListManager* displayLists() const = 0;
    // Frame pacing held and taken up again (the script's System.pause and System.resume).
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The callouts of the application's and the runtime's domains, bound to the player's
    // core (RuntimeSecurityCallouts.cpp).
    SecurityDecisionCallout* makeDecisionCallout(int32_t sandboxType) override;
    // The lowest stack address script code may use; 0: no limit.
    virtual uintptr_t stackLimit() { return 0; }
    // The Windows code page of a character-set name ("shift_jis"; case ignored), -1 for
    // a name the player's table lacks. Here a table of the process's, made on first use;
    // a player with globals reads theirs (PlayerTextConversions.cpp).
    virtual intptr_t codePageOfCharSet(const char* name);
    // Hands a text (a trace line, an uncaught-error report) to the host; dropped here.
    virtual void writeHostText(const char*) {}
    // Where the lines of every core the player makes go (the player's trace output);
    // null here: they are dropped.
    virtual ovrik::TraceOutput* playerTraceOutput() { return nullptr; }
    // The player's profile recorder, which the profiler of each core it makes feeds;
    // null here: no core gets a profiler.
    virtual ProfileRecorder* profileRecorder() { return nullptr; }
    // The bytes of the first sample buffer of a core's sampler, which a core makes only
    // when a run asks it for one (`AvmCore::initSampler`); 0 here: no sampler.
    virtual size_t samplerBufferBytes() { return 0; }
    // One mouse input of `kind` at a stage point (twips) to the newer engine's display
    // objects of `list` (5: the pointer left the stage); whether a listener heard it.
    // Nothing happens here: the player's dispatch answers.
    virtual bool handleMouseEvent(DisplayList& list, int32_t kind, int32_t x, int32_t y, int32_t clickCount,
                                  bool* defaultPrevented);

    // ---- What the display list and the movies ask of the newer engine
    // (ScriptBridge.cpp): a node's construction queued, the queues' state and a node
    // dropped from them, the display list's errors thrown and events sent, and a movie root's display
    // object, LoaderInfo and Loader.
    bool hasScriptBridge() const override;
    void bridgeConstruct(SObject* node) override;
    bool constructionsPending() const override;
    void unqueueConstruction(SObject* node) override;
    void raiseError(int32_t id) override;
    void dispatchSimpleEvent(SObject* node, const char* type, bool bubbles) override;
    void dispatchSimpleEventToSubtree(SObject* node, const char* type) override;
    void stageResizeEvent(DisplayList* list) override;
    bool rootOnStage(const SObject* root) override;
    void rootLoaderInfoProgress(SObject* root) override;
    void rootLoaderInfoIOError(SObject* root, int32_t errorId) override;
    void giveRootToLoader(LoaderLink* loader, SObject* root) override;
    Gelmo::RCObject* wrapAvm1Movie(SObject* root) override;

    // The character bound to the class `className` in the movie's symbol-class tables,
    // or a base class's (SymbolClasses.cpp).
    SCharacter* findClassCharacter(ScriptPlayer* movie, const char* className) override;
    // The same for a text field's font class, of the font kind and quietly: an exception
    // on the way is dropped.
    SCharacter* fontCharacterOfClass(ScriptPlayer* movie, const char* className) override;

protected:
    explicit Script3Host(Gelmo::GC* gc)
        : TextFieldHost(gc)
    {
    }
};

} // namespace vello
