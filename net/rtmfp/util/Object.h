// The base of every class of the peer-to-peer stack: an intrusive reference count.
//
// A new object carries one reference, its creator's. Containers built with
// retainNullable / releaseNullable hold one reference per element; members held by value
// are destroyed by their owner and never counted; back-references are not counted. The
// release that brings the count to 0 runs the whole destructor chain before it returns,
// so a caller that may drop the last reference to an object it still uses retains it
// first. The stack lives on one thread, so the count is a plain integer.
#pragma once

#include <cstdint>

namespace RTMFPUtil {

class Object {
public:
    Object() = default;
    virtual ~Object() = default;

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Object* retain()
    {
        ++m_refCount;
        return this;
    }

    // The object while owners remain; null once the count reached 0 (the object is then
    // destroyed inside this call) or went below it (a release while the destructor runs,
    // which destroys nothing a second time).
    Object* release();

    int32_t refCount() const { return m_refCount; }

private:
    int32_t m_refCount = 1;
};

// The element callbacks of the containers: they take the element and answer it (or
// what its release answered).
using ObjectCallback = Object* (*)(Object* object);

inline Object* retainNullable(Object* object)
{
    return object ? object->retain() : nullptr;
}

inline Object* releaseNullable(Object* object)
{
    return object ? object->release() : nullptr;
}

} // namespace RTMFPUtil
