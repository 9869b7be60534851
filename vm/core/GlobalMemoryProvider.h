// Domain memory: a block of bytes that a domain's compiled code reads and writes
// directly, provided by a byte array and used by the domain environments subscribed to
// it.
//
// A provider tells each subscriber where its memory is and how long, at once when the
// subscriber is added and again whenever the memory moves or changes its length, before
// the old memory is freed. It holds its subscribers weakly.
#pragma once

#include <cstdint>

namespace ovrik {

class GlobalMemorySubscriber {
public:
    virtual ~GlobalMemorySubscriber() = default;

    // The memory the subscriber's code uses is now `size` bytes at `base`.
    virtual void setGlobalMemory(uint8_t* base, uint32_t size) = 0;
};

class GlobalMemoryProvider {
public:
    // The smallest memory a domain accepts.
    static constexpr uint32_t kMinimumSize = 1024;

    virtual ~GlobalMemoryProvider() = default;

    // Subscribes `subscriber` (once, however often it is added) and tells it the memory;
    // false, and nothing done, when the memory is shorter than kMinimumSize.
    virtual bool addSubscriber(GlobalMemorySubscriber* subscriber) = 0;
    // Whether the subscriber was subscribed; it is not told anything more.
    virtual bool removeSubscriber(GlobalMemorySubscriber* subscriber) = 0;
};

} // namespace ovrik
