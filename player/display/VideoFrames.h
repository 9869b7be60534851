// The frames a video node shows: a bitmap of the node's own that the video decoder draws
// each frame into, kept as the node's video display and deleted with the node.
#pragma once

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/SObject.h"

namespace vello {

class VideoFrames final : public DisplayAttachment {
public:
    SBitmapCore bitmap;
};

} // namespace vello
