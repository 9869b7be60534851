// The globalization back-end's status: 0 no error, positive values errors, negative
// values warnings. Every back-end function takes a status pointer last, sets it to 0 on
// entry and does nothing with a null one; a back-end object keeps one status, which
// `statusMerge` folds new results into.
#pragma once

#include <cstdint>

namespace globalization {

using BackendStatus = int32_t;

enum : BackendStatus {
    kStatusNoError = 0,
    kStatusUnexpectedToken = 2,
    kStatusPatternSyntax = 3,
    kStatusParseError = 4,
    kStatusInvalidAttrValue = 5,
    kStatusIllegalArgument = 6,
    kStatusNumberOverflow = 7,
    kStatusInvalidChar = 8,
    kStatusTruncatedChar = 9,
    kStatusIndexOutOfBounds = 10,
    kStatusPlatformFailed = 11,
    kStatusUnsupported = 12,
    kStatusBufferOverflow = 13,
    kStatusMemoryAllocation = 14,
    kStatusUsingFallback = -127,
    kStatusUsingDefault = -126,
};

// Stores `next` unless it is 0, or the stored status is non-zero and not smaller: an
// error replaces a warning, a larger error a smaller one, -126 replaces -127, and a
// warning never replaces an error.
inline void statusMerge(BackendStatus* status, BackendStatus next)
{
    if (!status || next == kStatusNoError)
        return;
    if (*status != kStatusNoError && *status >= next)
        return;
    *status = next;
}

// True for a null status pointer or an error.
inline bool statusIsFailure(const BackendStatus* status)
{
    return !status || *status > 0;
}

} // namespace globalization
