// A loaded ABC block, as the core reads it.
//
// The block reader makes the pool and owns the rest of the record; the core only asks
// whether the block came with native tables (the built-in and player-global blocks),
// whose methods are not content and so do not decide compatibility.
#pragma once

#include "memory/GCObject.h"

namespace ovrik {

class PoolObject : public Gelmo::GCObject {
public:
    bool isNative() const { return m_isNative; }

    bool m_isNative = false;
};

} // namespace ovrik
