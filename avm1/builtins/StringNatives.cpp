// The older engine's String (id 251 of the native table).
#include "avm1/builtins/StringNatives.h"

#include "player/core/PlayerConversions.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayMovie.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kStringFamily = 251;
constexpr uint8_t kTypeString = ScriptObject::kTypeString;
// "length" of a String object: neither enumerated nor deleted.
constexpr uint16_t kLengthFlags = 3;

enum StringMethod : uint32_t {
    kConstructor = 0,
    kToString,
    kValueOf,
    kToUpperCase,
    kToLowerCase,
    kCharAt,
    kCharCodeAt,
    kConcat,
    kIndexOf,
    kLastIndexOf,
    kSlice,
    kSubstring,
    kSplit,
    kSubstr,
    kFromCharCode,
};

// Integer arguments: the number as an unsigned 32-bit integer, read signed.
int32_t integerOf(Script2Host& player, const ScriptAtom& value)
{
    return int32_t(toUint32(player.scriptConversions().toNumber(value)));
}

bool given(const NativeCallInfo* call, int32_t i)
{
    return call->m_argc > i && !call->m_argv[i].unboxed().isUndefined();
}

StringRep16* stringOf(Script2Host& player, const ScriptAtom& value)
{
    StringRep16* text = nullptr;
    player.scriptConversions().toStringRep(text, value);
    return text ? text : player.emptyString();
}

// s[start .. end) equals t exactly; a region cut short by the end of s never does.
bool regionEquals(const char16_t* s, int32_t length, int32_t start, int32_t end, const char16_t* t, int32_t n)
{
    end = std::min(end, length);
    if (end - start != n)
        return false;
    return std::equal(s + start, s + end, t);
}

// A negative position counts from the end, a position past the end is the end, and the
// end is never before the start.
void clampSlice(int64_t length, int64_t& start, int64_t& end)
{
    const auto clamp = [&](int64_t p) { return p < 0 ? std::max<int64_t>(0, length + p) : std::min(p, length); };
    start = clamp(start);
    end = clamp(end);
    if (end < start)
        end = start;
}

// The calling movie's code splits by the SWF 5 rules.
bool oldSplitMode(const NativeCallInfo* call)
{
    if (!call->m_thread || !call->m_thread->displayMovie())
        return false;
    return call->m_player->version().currentSwfVersion() <= 5;
}

void construct(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    StringRep16* const value = call->m_argc > 0 ? stringOf(player, call->m_argv[0]) : player.emptyString();
    if (!call->m_construct) {
        call->m_result.setStringRep(value);
        return;
    }
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this);
    if (!self)
        return;
    ScriptAtom text;
    text.setStringRep(value);
    self->setPrimitiveValue(text);
    self->setType(kTypeString);
    ScriptAtom length;
    length.setInt(value->length(), player);
    self->setMember(player.scriptNames().names().m_nameLength, length, kLengthFlags);
}

double indexOf(Script2Host& player, const NativeCallInfo* call, StringRep16* s, bool last)
{
    StringRep16* const t = stringOf(player, call->m_argv[0]);
    const int32_t length = s->length();
    const int32_t n = t->length();
    int64_t start = last ? int64_t(length) - n : 0;
    if (given(call, 1))
        start = integerOf(player, call->m_argv[1]);
    const char16_t* const units = s->buffer();
    const char16_t* const wanted = t->buffer();
    if (!last) {
        for (int64_t p = std::max<int64_t>(start, 0); p <= int64_t(length) - n; ++p) {
            if (regionEquals(units, length, int32_t(p), int32_t(p + n), wanted, n))
                return double(p);
        }
    } else {
        for (int64_t p = std::min<int64_t>(int64_t(length) - n, start); p >= 0; --p) {
            if (regionEquals(units, length, int32_t(p), int32_t(p + n), wanted, n))
                return double(p);
        }
    }
    return -1;
}

StringRep16* part(Script2Host& player, const NativeCallInfo* call, StringRep16* s)
{
    const int64_t length = s->length();
    int64_t a = integerOf(player, call->m_argv[0]);
    int64_t b = given(call, 1) ? integerOf(player, call->m_argv[1]) : length;
    switch (call->m_index) {
    case kSlice:
        clampSlice(length, a, b);
        break;
    case kSubstring:
        b = std::clamp<int64_t>(b, 0, length);
        if (a < 0)
            a = 0;
        if (a >= length)
            a = b = 0;
        if (b < a)
            std::swap(a, b);
        break;
    default:
        // substr: a start from the end when negative, then a count.
        if (a < 0)
            a = std::max<int64_t>(0, length + a);
        b = a + b;
        clampSlice(length, a, b);
        break;
    }
    return StringRep16::substring(player, s, int32_t(a), int32_t(b));
}

void split(NativeCallInfo* call, StringRep16* s)
{
    Script2Host& player = *call->m_player;
    ScriptObject* const pieces = player.scriptGlobals().newArrayObject(0);
    if (!pieces)
        return;
    call->m_result.assignObject(pieces);
    const auto append = [&](StringRep16* piece) {
        ScriptAtom value;
        value.setStringRep(piece);
        pieces->push(value, 0);
    };
    const bool old = oldSplitMode(call);
    const bool hasSeparator = given(call, 0);
    StringRep16* const separator = hasSeparator ? stringOf(player, call->m_argv[0]) : nullptr;
    const int32_t length = s->length();
    if (length == 0) {
        if (!(hasSeparator && separator->isEmpty()))
            append(player.emptyString());
        return;
    }
    if ((!old && !hasSeparator) || (old && hasSeparator && separator->isEmpty())) {
        append(s);
        return;
    }
    static const char16_t kComma[] = u",";
    const char16_t* const t = separator ? separator->buffer() : kComma;
    const int32_t n = separator ? separator->length() : 1;
    const bool limited = given(call, 1);
    const int64_t limit = limited ? integerOf(player, call->m_argv[1]) : 0;
    const char16_t* const units = s->buffer();
    int32_t pos = 0;
    int32_t start = 0;
    while (pos <= length) {
        if (limited && int64_t(pieces->getLength()) >= limit)
            return;
        if (n > 0) {
            if (pos == length) {
                append(StringRep16::substring(player, s, start, length));
                return;
            }
            // The SWF 5 rules compare one unit, so a longer separator never matches.
            const int32_t compared = old ? 1 : n;
            if (regionEquals(units, length, pos, pos + compared, t, n)) {
                append(StringRep16::substring(player, s, start, pos));
                pos += compared;
                start = pos;
            } else {
                ++pos;
            }
        } else if (!old) {
            if (pos >= length)
                return;
            append(StringRep16::substring(player, s, pos, pos + 1));
            start = ++pos;
        } else {
            // A final empty piece at the end.
            append(StringRep16::substring(player, s, pos, pos + 1));
            start = ++pos;
        }
    }
}

StringRep16* fromCharCodes(const NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    const int version = player.version().currentSwfVersion();
    if (version >= 6) {
        std::u16string units;
        for (int32_t i = 0; i < call->m_argc; ++i)
            units.push_back(char16_t(integerOf(player, call->m_argv[i]) & 0xFFFF));
        return StringRep16::fromUTF16(player, units.c_str(), int32_t(units.size()), version);
    }
    // Below SWF 6 the codes are bytes of the native code page: a code above 255 gives
    // its high byte, then its low one.
    std::string bytes;
    for (int32_t i = 0; i < call->m_argc; ++i) {
        const uint32_t unit = uint32_t(integerOf(player, call->m_argv[i])) & 0xFFFF;
        if (unit > 0xFF)
            bytes.push_back(char(unit >> 8));
        bytes.push_back(char(unit & 0xFF));
    }
    return StringRep16::fromCString(player, bytes.c_str(), version);
}

} // namespace

void stringNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    const uint32_t index = call->m_index;
    if (index == kConstructor) {
        construct(call);
        return;
    }
    if (index > kFromCharCode)
        return;
    if (index == kValueOf) {
        const ScriptAtom self = call->m_this.unboxed();
        if (self.kind() == ScriptAtom::kObject || self.kind() == ScriptAtom::kMovieClip) {
            const ScriptObject* const object = player.scriptConversions().toObject(self);
            if (!object || object->type() != kTypeString)
                return;
        }
    }
    StringRep16* const s = stringOf(player, call->m_this);
    const int32_t argc = call->m_argc;
    switch (index) {
    case kToString:
    case kValueOf:
        call->m_result.setStringRep(s);
        break;
    case kToUpperCase:
        call->m_result.setStringRep(StringRep16::toUpperCase(s));
        break;
    case kToLowerCase:
        call->m_result.setStringRep(StringRep16::toLowerCase(s));
        break;
    case kCharAt: {
        const int32_t at = argc > 0 ? integerOf(player, call->m_argv[0]) : 0;
        call->m_result.setStringRep(at < 0 || at >= s->length() ? player.emptyString()
                                                                 : StringRep16::substring(player, s, at, at + 1));
        break;
    }
    case kCharCodeAt: {
        const int32_t at = argc > 0 ? integerOf(player, call->m_argv[0]) : 0;
        double code = 0;
        if (s->isEmpty() && at >= 0)
            code = player.version().currentSwfVersion() >= 6 ? std::numeric_limits<double>::quiet_NaN() : 0;
        else
            code = s->charCodeAt(at);
        call->m_result.setNumber(player, code);
        break;
    }
    case kConcat: {
        StringRep16* joined = s;
        for (int32_t i = 0; i < argc; ++i)
            StringRep16::concat(joined, stringOf(player, call->m_argv[i]));
        call->m_result.setStringRep(joined);
        break;
    }
    case kIndexOf:
    case kLastIndexOf:
        if (argc > 0)
            call->m_result.setNumber(player, indexOf(player, call, s, index == kLastIndexOf));
        break;
    case kSlice:
    case kSubstring:
    case kSubstr:
        if (argc > 0)
            call->m_result.setStringRep(part(player, call, s));
        break;
    case kSplit:
        split(call, s);
        break;
    case kFromCharCode:
        call->m_result.setStringRep(fromCharCodes(call));
        break;
    default:
        break;
    }
}

void installStringNatives()
{
    NativeDispatchTable::install(kStringFamily, &stringNatives);
}

} // namespace vello
