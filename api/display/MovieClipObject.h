// The native half of vello.display.MovieClip: the two goto natives share one
// implementation with a play flag (gotoAndStop 0, gotoAndPlay 1), which records its
// calls rather than reach a timeline; trackAsMenu goes through the shared flag setter.
#pragma once

#include "api/display/SpriteObject.h"
#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class MovieClipClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class MovieClipObject : public SpriteObject {
public:
    using SpriteObject::SpriteObject;

    void gotoFrame(int32_t play, Atom frame, String* scene);

    void gotoAndStop(Atom frame, String* scene) { gotoFrame(0, frame, scene); }
    void gotoAndPlay(Atom frame, String* scene) { gotoFrame(1, frame, scene); }
    void set_trackAsMenu(bool value) { setFlagProperty(kTrackAsMenu, value); }
};

inline ScriptObject* MovieClipClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MovieClipObject(ivtable, prototype);
}

} // namespace ovrik
