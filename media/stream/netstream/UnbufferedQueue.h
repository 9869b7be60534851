// The queue of a stream that plays without a buffer time: the transport appends video
// and data messages as they arrive and the per-frame service takes each when its time
// has come. Its lists are linked through the messages' first link.
#pragma once

#include "media/audio/AudioMessage.h"
#include "memory/CriticalSection.h"

#include <cstdint>

namespace vello {

class UnbufferedQueue {
public:
    static constexpr uint32_t kUnknownTime = 0xFFFF'FFFF;
    // Index 0 audio, 1 video, 2 data, 3 spare.
    static constexpr int kLists = 4;

    UnbufferedQueue() = default;
    // Every queued message goes.
    ~UnbufferedQueue();
    UnbufferedQueue(const UnbufferedQueue&) = delete;
    UnbufferedQueue& operator=(const UnbufferedQueue&) = delete;

    // Types 18, 15 and 50 to the data list, every other type to the video list.
    void append(media::QKMessage* message);
    // The head of the list when its time is at most `time`; for video, due disposable
    // inter frames are deleted on the way and the first due frame of another kind (or
    // the last due one) is returned. `kUnknownTime` takes everything due.
    media::QKMessage* take(int index, uint32_t time);
    // The head of the list unlinked, due or not; the caller owns it.
    media::QKMessage* takeHead(int index);
    double listSpan(int index);
    double listBytes(int index);
    uint32_t span();
    int32_t videoTimeChanges();
    // Without the lock: the caller is the only user at that moment.
    void clear();

    media::QKMessage* head(int index) const { return m_heads[index]; }
    bool active() const { return m_active != 0; }
    // Under the lock.
    void setActive(bool active) { m_active = active ? 1 : 0; }
    bool keyFrameWait() const { return m_keyFrameWait != 0; }
    void clearKeyFrameWait() { m_keyFrameWait = 0; }
    Gelmo::CriticalSection& lock() { return m_lock; }

private:
    media::QKMessage* m_heads[kLists] = {};
    media::QKMessage* m_tails[kLists] = {};
    uint8_t m_active = 0;
    uint8_t m_keyFrameWait = 0;
    Gelmo::CriticalSection m_lock;
};

} // namespace vello
