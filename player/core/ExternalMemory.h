// The collector's count of heap memory that its objects hold outside it.
//
// A parser buffer that owns its bytes reports their size to the collector that owns the
// parser, so that large movies weigh on the collection budget. The collector implements
// this interface.
#pragma once

#include <cstddef>

namespace player {

class ExternalMemoryAccount {
public:
    virtual void addExternalMemory(size_t bytes) = 0;
    virtual void removeExternalMemory(size_t bytes) = 0;

protected:
    ~ExternalMemoryAccount() = default;
};

} // namespace player
