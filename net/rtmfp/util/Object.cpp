#include "net/rtmfp/util/Object.h"

namespace RTMFPUtil {

Object* Object::release()
{
    const int32_t count = --m_refCount;
    if (count > 0)
        return this;
    if (count == 0)
        delete this;
    return nullptr;
}

} // namespace RTMFPUtil
