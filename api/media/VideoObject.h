// The native half of vello.media.Video, the display object that shows decoded video. It
// owns no pixels and no decoder: it makes its node over a video character (type 10) of
// the movie whose code runs, and reads or writes that character's video flags, laid out
// as the DefineVideoStream tag's (bit 0 smoothing, bits 1 to 3 deblocking). The frame
// sources deliver into the node's frame bitmap.
#pragma once

#include "api/display/DisplayObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {
class SBitmapCore;
struct SCharacter;
class VideoConsumerThreadList;
class VideoFrames;
} // namespace vello

namespace ovrik {

class VideoClass : public DisplayObjectClassBase {
public:
    explicit VideoClass(VTable* cvtable);
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class VideoObject : public DisplayObject {
public:
    // The character a script-made video's node draws from; from SWF 10 each renumbered at
    // once, so that the next video makes its own.
    static constexpr uint16_t kVideoCharacterId = 65527;
    static constexpr uint16_t kOwnVideoCharacterId = 65523;
    static constexpr uint8_t kSmoothing = 0x01;
    static constexpr uint8_t kDeblockingShift = 1;
    static constexpr uint8_t kDeblockingMask = 0x0E;

    using DisplayObject::DisplayObject;
    ~VideoObject() override;

    // RangeError IndexOutOfBounds for a size the player refuses. Both sides non-zero are
    // the size; either 0 takes a placed video's bounds, else 320 x 240. A video without a
    // node gets one.
    void ctor(int32_t width, int32_t height);
    // The node consumes the stream's video from now on, leaving its previous source;
    // null leaves the current source. The stream is kept either way.
    void attachNetStream(ScriptObject* netStream);
    // The same for the camera's capture instance.
    void attachCamera(ScriptObject* camera);
    // Blanks the node's current frame and has it redrawn.
    void clear();
    bool get_smoothing();
    void set_smoothing(bool value);
    int32_t get_deblocking();
    // Clamped to 0..7.
    void set_deblocking(int32_t value);
    int32_t get_videoWidth();
    int32_t get_videoHeight();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // The object last attached, or null.
    ScriptObject* source() const { return m_source.value(); }

private:
    // The node over this movie's video character; null without a running movie or when
    // the character cannot be made.
    vello::SObject* createDisplayNode();
    // The node's video character; null without a node or for another kind.
    vello::SCharacter* videoCharacter() const;
    // The node's frame bitmap; null without one.
    vello::SBitmapCore* frameBitmap() const;
    // The node's video display record; null without a node or without one.
    vello::VideoFrames* videoDisplay() const;
    // Keeps `object` as the source, then has the node consume from `producer` when there
    // is one and it is not the current source (`fromNetStream` marks the kind); a null
    // object takes the node out of its source.
    void attachSource(ScriptObject* object, vello::VideoConsumerThreadList* producer, bool fromNetStream);

    int32_t m_width = 0;
    int32_t m_height = 0;
    Gelmo::WriteBarrierRC<ScriptObject> m_source;
};

inline ScriptObject* VideoClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) VideoObject(ivtable, prototype);
}

} // namespace ovrik
