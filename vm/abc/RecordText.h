// Small readers shared by the pool and method records: re-reading integers of records
// the block reader has already checked, and the UTF-8 text of a String for messages.
#pragma once

#include "vm/core/AbcBytes.h"
#include "vm/core/StringHolders.h"
#include "platform/Assert.h"

#include <cstdint>
#include <string>

namespace ovrik {

// Reads a u30 of a record the block reader has already checked.
inline uint32_t checkedU30(const uint8_t*& p, const uint8_t* end)
{
    uint32_t value = 0;
    const bool ok = decodeVarU32(p, end, value);
    TARMO_ASSERT(ok && value < kU30Limit);
    static_cast<void>(ok);
    return value;
}

inline std::string utf8Of(const String* s)
{
    const Utf8StringHolder holder(s);
    return holder.c_str() ? std::string(holder.c_str(), size_t(holder.length())) : std::string();
}

} // namespace ovrik
