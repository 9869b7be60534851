// The frames a video node shows: a bitmap of the node's own that the video decoder draws
// each frame into, kept as the node's video display and deleted with the node, and the
// live source the node consumes from, if any.
#pragma once

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/ConsumerLists.h"
#include "player/display/SObject.h"

#include <cstdint>

namespace vello {

class VideoFrames final : public DisplayAttachment {
public:
    // `flags`: the source is a net stream (else a camera, or none).
    static constexpr uint32_t kNetStreamSource = 0x400;

    // A record that goes takes its node out of its source first, so that the source never
    // writes into a record that is gone. The consumer may have gone already (a node's
    // timeline goes before its record): the source then frees the node it left, and the
    // timeline is only compared, never read.
    ~VideoFrames() override { detach(); }

    // The node's timeline leaves `source`, which writes null into `source` as it
    // releases the registration.
    void detach()
    {
        if (source)
            source->removeVideoConsumer(consumer);
    }

    SBitmapCore bitmap;
    uint32_t flags = 0;
    // The producer the node consumes from: the word the producer's registration names as
    // its slot, null while the node consumes from none.
    VideoConsumerThreadList* source = nullptr;
    // The timeline registered with `source` for the node.
    DisplayTimeline* consumer = nullptr;
};

} // namespace vello
