#pragma once

#include <cstdint>

namespace Gelmo {

// The serial of the process heap standing now (of the last one when none stands): each
// heap created gets the next number. It tells a heap from a destroyed one that stood at
// the same address, for whoever keeps blocks of the heap in process globals.
uint64_t processHeapSerial();

} // namespace Gelmo
