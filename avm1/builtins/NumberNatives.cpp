// Math (200), Number (106) and the conversion functions (3) of the native table.
#include "avm1/builtins/NumberNatives.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/core/TRandomFast.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

#include "memory/SystemAlloc.h"

#include <cmath>
#include <limits>

namespace vello {

namespace {

constexpr uint32_t kMathFamily = 200;
constexpr uint32_t kNumberFamily = 106;
constexpr uint32_t kConversionFamily = 3;

enum MathMethod : uint32_t {
    kAbs = 0,
    kMin,
    kMax,
    kSin,
    kCos,
    kAtan2,
    kTan,
    kExp,
    kLog,
    kSqrt,
    kRound,
    kRandom,
    kFloor,
    kCeil,
    kAtan,
    kAsin,
    kAcos,
    kPow,
    kIsNaN,
    kIsFinite,
};

enum NumberMethod : uint32_t {
    kValueOf = 0,
    kToString,
    kConstruct,
};

enum ConversionMethod : uint32_t {
    kString = 0,
    kNumber,
    kBoolean,
    kObject,
    kRadixText,
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The generator's 31 bits become a fraction of one.
constexpr double kRandomScale = 1.0 / 2147483648.0;

// A number argument: integer and number words directly, anything else converted.
double numberOf(Script2Host& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    if (value.tag() == ScriptAtom::kNumber)
        return value.numberValue();
    return player.scriptConversions().toNumber(value);
}

// An integer argument: integer words as they are, anything else through a number and
// ToUint32, read as signed.
int32_t integerOf(Script2Host& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    return int32_t(toUint32(player.scriptConversions().toNumber(value)));
}

// Truncation toward zero that saturates at the ends of the range; NaN gives 0.
int32_t truncateSaturating(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(value);
}

// The text of `value` in `radix`: decimal number text for radix 10, else the digits of
// the value cut to a 32-bit integer. The radix is 2 to 36.
void setRadixText(NativeCallInfo* call, double value, int32_t radix)
{
    Script2Host& player = *call->m_player;
    char* const text = radix == 10 ? ScriptConversions::numberToString(value) : intToString(truncateSaturating(value), radix);
    call->m_result.setCString(player, text ? text : "", player.version().currentSwfVersion());
    freeCString(text);
}

bool isRadix(int32_t radix)
{
    return radix >= 2 && radix <= 36;
}

// The heap double of a Number object, or null for any other receiver.
double* numberCell(Script2Host& player, const ScriptAtom& self)
{
    ScriptObject* const object = player.scriptConversions().toObject(self);
    if (!object || object->type() != kNumberObjectType)
        return nullptr;
    return reinterpret_cast<double*>(object->nativeRecord()->m_nativeData);
}

void constructNumber(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    const double value = call->m_argc > 0 ? player.scriptConversions().toNumber(call->m_argv[0]) : 0.0;
    if (!call->m_construct) {
        call->m_result.setNumber(player, value);
        return;
    }
    ScriptObject* const object = player.scriptConversions().toObject(call->m_this);
    if (!object)
        return;
    // A Number constructed again keeps its one block.
    double* cell = numberCell(player, call->m_this);
    if (!cell) {
        cell = static_cast<double*>(Gelmo::systemAlloc(sizeof(double)));
        if (!cell)
            return;
        object->setNativeData(reinterpret_cast<uintptr_t>(cell));
        object->setType(kNumberObjectType);
        object->setNativeKind(kNumberObjectType, &freeNumberNative);
    }
    *cell = value;
}

} // namespace

void mathNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    const int32_t argc = call->m_argc;
    const double x = argc > 0 ? numberOf(player, call->m_argv[0]) : kNaN;
    const double y = argc > 1 ? numberOf(player, call->m_argv[1]) : kNaN;
    double result = kNaN;
    switch (call->m_index) {
    case kAbs:
        result = std::fabs(x);
        break;
    case kMin:
        if (argc == 0)
            result = std::numeric_limits<double>::infinity();
        else if (!std::isnan(x) && !std::isnan(y))
            result = y > x ? x : y;
        break;
    case kMax:
        if (argc == 0)
            result = -std::numeric_limits<double>::infinity();
        else if (!std::isnan(x) && !std::isnan(y))
            result = y < x ? x : y;
        break;
    case kSin:
        result = std::sin(x);
        break;
    case kCos:
        result = std::cos(x);
        break;
    case kAtan2:
        result = std::atan2(x, y);
        break;
    case kTan:
        result = std::tan(x);
        break;
    case kExp:
        result = std::exp(x);
        break;
    case kLog:
        result = std::log(x);
        break;
    case kSqrt:
        result = std::sqrt(x);
        break;
    case kRound:
        result = std::floor(x + 0.5);
        break;
    case kRandom:
        result = player.m_mathRandom.random() * kRandomScale;
        break;
    case kFloor:
        result = std::floor(x);
        break;
    case kCeil:
        result = std::ceil(x);
        break;
    case kAtan:
        result = std::atan(x);
        break;
    case kAsin:
        result = std::asin(x);
        break;
    case kAcos:
        result = std::acos(x);
        break;
    case kPow:
        result = std::pow(x, y);
        break;
    case kIsNaN:
        call->m_result.setBoolean(std::isnan(x));
        return;
    case kIsFinite:
        call->m_result.setBoolean(std::isfinite(x));
        return;
    default:
        return;
    }
    call->m_result.setNumber(player, result);
}

void numberNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    if (call->m_index == kConstruct) {
        constructNumber(call);
        return;
    }
    const double* const cell = numberCell(player, call->m_this);
    if (!cell)
        return;
    switch (call->m_index) {
    case kValueOf:
        call->m_result.setNumber(player, *cell);
        break;
    case kToString: {
        int32_t radix = call->m_argc > 0 ? integerOf(player, call->m_argv[0]) : 10;
        if (!isRadix(radix))
            radix = 10;
        setRadixText(call, *cell, radix);
        break;
    }
    default:
        break;
    }
}

void conversionNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    ScriptConversions& conversions = player.scriptConversions();
    if (call->m_index == kRadixText) {
        int32_t radix = call->m_argc > 0 ? integerOf(player, call->m_argv[0]) : 10;
        if (!isRadix(radix))
            radix = 10;
        setRadixText(call, conversions.toNumber(call->m_this), radix);
        return;
    }
    if (call->m_argc != 1)
        return;
    const ScriptAtom& value = call->m_argv[0];
    switch (call->m_index) {
    case kString: {
        char* const text = conversions.toString(value);
        call->m_result.setCString(player, text, player.version().currentSwfVersion());
        freeCString(text);
        break;
    }
    case kNumber:
        call->m_result.setNumber(player, conversions.toNumber(value));
        break;
    case kBoolean:
        call->m_result.setBoolean(conversions.toBoolean(value));
        break;
    case kObject:
        conversions.wrapPrimitive(value, call->m_result);
        break;
    default:
        break;
    }
}

void freeNumberNative(uintptr_t data)
{
    if (data)
        Gelmo::systemFree(reinterpret_cast<void*>(data));
}

void installNumberNatives()
{
    NativeDispatchTable::install(kMathFamily, &mathNatives);
    NativeDispatchTable::install(kNumberFamily, &numberNatives);
    NativeDispatchTable::install(kConversionFamily, &conversionNatives);
}

} // namespace vello
