// What the stream's command entry reads of script values: objects, texts, numbers and
// the saturating milliseconds of a setting.
#pragma once

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"

#include <string>

namespace vello::streamcommands {

// The native kind of a stream object; its native data is the stream.
constexpr uint8_t kStreamObjectType = 16;

inline ScriptObject* objectOf(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kObject ? plain.object() : nullptr;
}

inline bool isText(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kName) && plain.pointer();
}

inline bool isNumberAtom(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kInteger || plain.tag() == ScriptAtom::kNumber;
}

inline bool isBooleanAtom(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.word() == ScriptAtom::kTrue || plain.word() == ScriptAtom::kFalse;
}

inline std::string textOf(CorePlayer& player, const ScriptAtom& value)
{
    const OwnedCString text(player.scriptConversions().toString(value));
    return text ? text.get() : "";
}

// An integer or double value as it is; anything else converted.
inline double numberOf(CorePlayer& player, const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kInteger)
        return plain.intValue();
    if (plain.tag() == ScriptAtom::kNumber)
        return plain.numberValue();
    return player.scriptConversions().toNumber(value);
}

// A setting in seconds as milliseconds: NaN and values up to 0 give 0, values of 2^32 ms
// or more 4,294,967,295.
inline uint32_t millisecondsOf(CorePlayer& player, const ScriptAtom& value)
{
    return saturatingUint32(numberOf(player, value) * 1000);
}

} // namespace vello::streamcommands
