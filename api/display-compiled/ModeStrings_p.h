// What the compiled bodies share of their mode strings: whether a String argument is one
// of a fixed set of texts, compared exactly and case-sensitively; null is none of them.
#pragma once

#include "vm/core/String.h"

#include <initializer_list>
#include <span>

namespace ovrik::playerglobal::compiled::detail {

inline bool isOneOf(const String* value, std::span<const char* const> accepted)
{
    if (!value)
        return false;
    for (const char* text : accepted) {
        if (value->equalsLatin1(text))
            return true;
    }
    return false;
}

inline bool isOneOf(const String* value, std::initializer_list<const char*> accepted)
{
    return isOneOf(value, std::span<const char* const>(accepted.begin(), accepted.size()));
}

} // namespace ovrik::playerglobal::compiled::detail
