// A loaded ABC block, as the core reads it.
//
// The block reader makes the pool and owns the rest of the record; the core asks
// whether the block came with native tables (the built-in and player-global blocks),
// whose methods are not content and so decide neither compatibility nor API version,
// and under which API versions the block's code runs.
#pragma once

#include "vm/core/ApiVersion.h"

#include "memory/GCObject.h"

namespace ovrik {

class PoolObject : public Gelmo::GCObject {
public:
    bool isNative() const { return m_isNative; }
    ApiMask apiMask() const { return m_apiMask; }

    ApiMask m_apiMask = 0;
    bool m_isNative = false;
};

} // namespace ovrik
