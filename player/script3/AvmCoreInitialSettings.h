// The virtual machine's start-up settings: what the player's globals read from the
// configuration and every core of a player starts with.
#pragma once

#include <cstdint>

namespace vello {

struct AvmCoreInitialSettings {
    uint32_t verbose_vb = 0;
    int32_t tracelevel = 0;
    bool allocationTracking = false;
    struct {
        uint16_t bindings = 32;
        uint16_t metadata = 1;
        uint16_t methods = 32;
    } cacheSizes;
    // 2 interpreted, 0 mixed, 1 compiled: the values AS3JIT selects.
    int32_t runmode = 2;
};

} // namespace vello
