// The script objects of vello.media.Sound and SoundTransform, as far as their small
// natives reach: the loaded and total byte counts of a sound, and the five levels of a
// transform (consecutive doubles: volume, left to left, left to right, right to right,
// right to left). They belong to the player's side of the sound code and are compiled
// with the player-global block's native tables.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include <cstdint>

namespace ovrik {

class SoundTransformClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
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

    double m_volume = 1;
    double m_leftToLeft = 1;
    double m_leftToRight = 0;
    double m_rightToRight = 1;
    double m_rightToLeft = 0;
};

class SoundClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class SoundObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;

    uint32_t get_bytesLoaded() const { return m_bytesLoaded; }
    int32_t get_bytesTotal() const { return m_bytesTotal; }

    uint32_t m_bytesLoaded = 0;
    int32_t m_bytesTotal = 0;
};

} // namespace ovrik
