// The seam through which code that sits below the toplevel raises numbered
// ActionScript errors.
//
// Byte readers and table lookups in the core need to raise a VerifyError without knowing
// how error objects are built. The toplevel implements this interface with its own
// throwers; tests substitute a fake. An implementation never returns: an ActionScript
// throw unwinds as a C++ exception.
#pragma once

#include <cstdint>

namespace ovrik {

class ErrorThrower {
public:
    virtual ~ErrorThrower() = default;

    // Raises VerifyError `errorId` with the message template of that number.
    [[noreturn]] virtual void throwVerifyError(int32_t errorId) = 0;
};

} // namespace ovrik
