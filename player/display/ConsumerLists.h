// How the consumers of live media register with a producer (a net stream, a camera, the
// microphone): timelines that show video or play sound, and net streams that publish the
// producer to a server. The four interface classes are the producers' bases; the two list
// kinds are the producer's own records of its consumers, walked newest first when it
// delivers. A timeline's `ConsumerHandle`, shared by every node that names it, lets a
// producer see that the timeline has gone: its target turns null and the node is skipped
// until the producer removes or clears it.
//
// The lists have no lock of their own: each producer guards its lists, and walks them
// under the same guard when it delivers on another thread.
#pragma once

#include <cstdint>

namespace ovrik {
class ScriptObject;
}

namespace vello {

class ScriptObject;

class AudioPublishStream;
class DisplayTimeline;
class VideoPublishStream;

// Registrations with a producer's audio, by timelines that play it.
class AudioConsumerThreadList {
public:
    virtual ~AudioConsumerThreadList() = default;
    // `slot` is the timeline's word that names this producer; the list writes 0 there
    // when the registration ends.
    virtual void addAudioConsumer(DisplayTimeline* timeline, void* slot, bool replaceAll) = 0;
    virtual void removeAudioConsumer(DisplayTimeline* timeline) = 0;
};

// Registrations with a producer's video, by timelines that show it.
class VideoConsumerThreadList {
public:
    static constexpr int32_t kCamera = 1;
    static constexpr int32_t kNetStream = 2;

    virtual ~VideoConsumerThreadList() = default;
    virtual void addVideoConsumer(DisplayTimeline* timeline, void* slot, bool replaceAll) = 0;
    virtual void removeVideoConsumer(DisplayTimeline* timeline) = 0;
    // kCamera or kNetStream.
    virtual int32_t getProducerType() = 0;
};

// Net streams that publish a producer's audio.
class AudioConsumerStreamList {
public:
    virtual ~AudioConsumerStreamList() = default;
    virtual void addStreamConsumer(AudioPublishStream* stream, void* slot) = 0;
    virtual void removeStreamConsumer(AudioPublishStream* stream) = 0;
};

// Net streams that publish a producer's video.
class VideoConsumerStreamList {
public:
    virtual ~VideoConsumerStreamList() = default;
    virtual void addStreamConsumer(VideoPublishStream* stream, void* slot) = 0;
    virtual void removeStreamConsumer(VideoPublishStream* stream) = 0;
};

// Where a consumer finds the video producer behind a script object it is given (a
// `Video`'s attach operations). The player's camera factory installs the answers for
// cameras and net streams (api/media/CameraObject.h); without it nothing has a producer
// behind it, and an attach only records its source. Tests install producers of their own.
class VideoSourceSeams {
public:
    virtual ~VideoSourceSeams() = default;
    // The video consumers of a NetStream object: its core stream; null for one without.
    virtual VideoConsumerThreadList* netStreamVideo(ovrik::ScriptObject*) { return nullptr; }
    // The consumer list of a Camera object's capture instance among the player's; null
    // when the camera has none.
    virtual VideoConsumerThreadList* cameraVideo(ovrik::ScriptObject*) { return nullptr; }
    // The same for the older engine's objects: a NetStream object (type 16, its native
    // data the core stream) and a Camera object of the player's camera list.
    virtual VideoConsumerThreadList* olderNetStreamVideo(ScriptObject*) { return nullptr; }
    virtual VideoConsumerThreadList* olderCameraVideo(ScriptObject*) { return nullptr; }
};

// Shared by the timeline and every node that names it: one reference each. Freed when
// the last reference goes.
struct ConsumerHandle {
    DisplayTimeline* target;
    int32_t count;

    // The timeline goes: its nodes now name no timeline, and it drops its reference.
    static void timelineGone(DisplayTimeline* timeline);
};

struct ThreadConsumerNode {
    ThreadConsumerNode* next;
    ConsumerHandle* handle;
    // The consumer's word that names the producer; 0 is written there on release.
    void* producerSlot;

    // The handle's target: null once the timeline has gone.
    static DisplayTimeline* target(const ThreadConsumerNode* node);
    static void bind(ThreadConsumerNode* node, DisplayTimeline* timeline);
    static void release(ThreadConsumerNode* node);
};

struct ThreadConsumerList {
    ThreadConsumerNode* head;

    static void init(ThreadConsumerList* list);
    static ThreadConsumerNode* find(const ThreadConsumerList* list, const DisplayTimeline* timeline);
    // Nothing changes when the timeline is already there, not even its slot.
    static void add(ThreadConsumerList* list, DisplayTimeline* timeline, void* slot);
    // Frees the timeline's node and the nodes of timelines that have gone.
    static void remove(ThreadConsumerList* list, const DisplayTimeline* timeline);
    static void clear(ThreadConsumerList* list);
};

struct StreamConsumerNode {
    StreamConsumerNode* next;
    const void* stream;
    void* producerSlot;

    static void release(StreamConsumerNode* node);
};

struct StreamConsumerList {
    StreamConsumerNode* head;

    static void init(StreamConsumerList* list);
    static StreamConsumerNode* find(const StreamConsumerList* list, const void* stream);
    static void add(StreamConsumerList* list, const void* stream, void* slot);
    static void remove(StreamConsumerList* list, const void* stream);
    static void clear(StreamConsumerList* list);
};

} // namespace vello
