// The script objects of vello.media.Sound and SoundTransform. A sound holds the record the
// mixer plays in place (`SSound`), the byte array its "sampleData" listeners write into
// when script code generates it, and the context and movie of the code that made it. A
// transform is five levels (consecutive doubles: volume, left to left, left to right,
// right to right, right to left), stored as given; the mixer's integer form
// (`media::SoundXform`, percent) is made from it by `soundTransformToXform`.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/builtins/ByteArray.h"

#include "media/audio/SSound.h"
#include "media/audio/SoundXform.h"

#include "memory/GCHiddenPointer.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class ScriptPlayer;
class SecurityContext;
} // namespace vello

namespace ovrik {

class SoundTransformClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SoundTransformObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    double get_volume() const { return m_volume; }
    void set_volume(double value) { m_volume = value; }
    double get_leftToLeft() const { return m_leftToLeft; }
    void set_leftToLeft(double value) { m_leftToLeft = value; }
    double get_leftToRight() const { return m_leftToRight; }
    void set_leftToRight(double value) { m_leftToRight = value; }
    double get_rightToRight() const { return m_rightToRight; }
    void set_rightToRight(double value) { m_rightToRight = value; }
    double get_rightToLeft() const { return m_rightToLeft; }
    void set_rightToLeft(double value) { m_rightToLeft = value; }

    // 0 until the compiled constructor sets the volume and the pan.
    double m_volume = 0;
    double m_leftToLeft = 0;
    double m_leftToRight = 0;
    double m_rightToRight = 0;
    double m_rightToLeft = 0;
};

// Each level × 100, truncated toward zero to 32 bits (NaN 0): the left-to-right share
// feeds the left input into the right output (`rl`), right-to-left the other way (`lr`).
media::SoundXform soundTransformToXform(const SoundTransformObject& transform);
// Each share ÷ 100 into the matching level.
void xformToSoundTransform(SoundTransformObject& transform, const media::SoundXform& xform);

class SoundClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // A SoundObject of the running code's context and movie; SecurityError 2000 when no
    // script runs.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SoundObject : public EventDispatcherObject {
public:
    // The record starts complete, of no known length, its data movable, of `context`.
    SoundObject(VTable* vtable, ScriptObject* delegate, vello::SecurityContext* context, vello::ScriptPlayer* movie);
    ~SoundObject() override;

    uint32_t get_bytesLoaded() const { return m_bytesLoaded; }
    int32_t get_bytesTotal() const { return m_bytesTotal; }

    // The sound's length in frames until it is known.
    static constexpr int32_t kUnknownSampleCount = 0x7FFF'FFFF;

    vello::SecurityContext* creatingContext() const { return m_creatingContext; }
    vello::ScriptPlayer* creatingMovie() const { return m_creatingMovie.value(); }
    // What "sampleData" listeners write into; null until the sound first plays as one a
    // script generates.
    ByteArrayObject* sampleData() const { return m_sampleData.value(); }
    void setSampleData(ByteArrayObject* bytes) { m_sampleData.set(gc(), this, bytes); }

    // The record the mixer reads in place.
    media::SSound m_sound;
    uint32_t m_bytesLoaded = 0;
    int32_t m_bytesTotal = 0;

private:
    Gelmo::WriteBarrierRC<ByteArrayObject> m_sampleData;
    vello::SecurityContext* const m_creatingContext;
    // Compared, never followed: the movie may go before the sound.
    Gelmo::GCHiddenPointer<vello::ScriptPlayer*> m_creatingMovie;
};

} // namespace ovrik
