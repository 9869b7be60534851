// The debugger interface, as far as the machine's error path calls it.
//
// A core has a debugger only when its factory makes one; the player's core makes one for
// every movie's content. Its presence changes the machine's behaviour (messages carry
// their texts, errors capture stack traces) even though its own operations do nothing in
// this product.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class ExceptionRecord;

class Debugger : public Gelmo::GCFinalizedObject {
public:
    // Told of a throw before it unwinds, with whether a handler will catch it. A
    // non-zero answer keeps the exception marked as reported, so a rethrow of the same
    // record is not reported again.
    virtual int32_t reportException(ExceptionRecord* exception, bool willBeCaught) = 0;
};

} // namespace ovrik
