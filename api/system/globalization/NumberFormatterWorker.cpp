#include "api/system/globalization/NumberFormatterWorker.h"

#include "api/system/globalization/GlobalizationNatives.h"
#include "memory/SystemAlloc.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <cmath>

namespace ovrik {

using namespace globalization;

namespace {

constexpr int32_t kSymbolStackUnits = 32;
constexpr int32_t kFormatStackUnits = 1024;

// A formatted text: the stack buffer first; after status 13 the size, a block of that
// size and a second call. The final call's status is the worker's. A block that cannot be
// had is MemoryError 1000 when `canFail`; otherwise the plain allocator's own handling
// applies, which never answers null. `call(buffer, capacity, status)` answers a size.
template <class Call>
String* formattedText(const ScriptObject* object, BackendStatus* status, bool canFail, Call&& call)
{
    char16_t stack[kFormatStackUnits];
    stack[0] = 0;
    call(stack, kFormatStackUnits, status);
    if (*status != kStatusBufferOverflow)
        return utf16TextToString(object, statusIsFailure(status) ? u"" : stack);
    const int32_t size = call(nullptr, 0, status);
    if (statusIsFailure(status) || size <= 0)
        return utf16TextToString(object, u"");
    const size_t bytes = size_t(size) * sizeof(char16_t);
    const Gelmo::AllocFlags flags = canFail ? Gelmo::AllocFlags::CanFail : Gelmo::AllocFlags::None;
    Gelmo::SystemBlock<char16_t> block(static_cast<char16_t*>(Gelmo::systemAlloc(bytes, flags)));
    if (!block)
        ErrorClass::throwError(PlayerToplevel::of(object)->memoryErrorClass(), errors::kOutOfMemory);
    block.get()[0] = 0;
    call(block.get(), size, status);
    return utf16TextToString(object, statusIsFailure(status) ? u"" : block.get());
}

} // namespace

NumberFormatterWorker::~NumberFormatterWorker()
{
    if (m_engine)
        numberFormatClose(m_engine);
    m_engine = nullptr;
}

void NumberFormatterWorker::workerInit(const ScriptObject* object, String* requestedLocaleIDName, int32_t style)
{
    auto* toplevel = PlayerToplevel::of(object);
    toplevel->checkNull(requestedLocaleIDName, "requestedLocaleIDName");
    LocaleRecord* requested = localeRecordFromString(requestedLocaleIDName, &m_status);
    m_engine = numberFormatOpen(style, requested, &m_status);
    localeRecordClose(requested);
    toplevel->checkNull(m_engine, "Constructor Failed");
}

void NumberFormatterWorker::workerSetTextAttributeOrSymbol(bool textAttribute, int32_t index, const String* text)
{
    Utf16StringHolder units(text);
    if (textAttribute)
        numberFormatSetTextAttribute(m_engine, index, units.units(), units.length(), &m_status);
    else
        numberFormatSetSymbol(m_engine, index, units.units(), units.length(), &m_status);
}

String* NumberFormatterWorker::getTextAttributeOrSymbol(const ScriptObject* object, bool textAttribute, int32_t index)
{
    auto query = [&](char16_t* buffer, int32_t capacity, BackendStatus* status) {
        return textAttribute ? numberFormatGetTextAttribute(m_engine, index, buffer, capacity, status)
                             : numberFormatGetSymbol(m_engine, index, buffer, capacity, status);
    };
    BackendStatus status = kStatusNoError;
    char16_t stack[kSymbolStackUnits];
    stack[0] = 0;
    query(stack, kSymbolStackUnits, &status);
    if (status != kStatusBufferOverflow)
        return utf16TextToString(object, statusIsFailure(&status) ? u"" : stack);
    const int32_t size = query(nullptr, 0, &status);
    if (statusIsFailure(&status)) {
        m_status = status;
        throwGlobalizationMemoryError(object, "getTextAttributeOrSymbol");
    }
    if (size <= 0)
        return utf16TextToString(object, u"");
    Gelmo::SystemBlock<char16_t> block(static_cast<char16_t*>(Gelmo::systemAlloc(size_t(size) * sizeof(char16_t))));
    block.get()[0] = 0;
    query(block.get(), size, &status);
    return utf16TextToString(object, statusIsFailure(&status) ? u"" : block.get());
}

void NumberFormatterWorker::workerSetAttribute(int32_t selector, int32_t value)
{
    numberFormatSetAttribute(m_engine, selector, value, &m_status);
}

int32_t NumberFormatterWorker::workerGetAttribute(int32_t selector) const
{
    BackendStatus own = kStatusNoError;
    return numberFormatGetAttribute(m_engine, selector, &own);
}

String* NumberFormatterWorker::formatNumber(const ScriptObject* object, double value, int32_t style, bool withSymbol)
{
    if (std::isnan(value))
        return object->core()->internConstantString("NaN");
    const bool keepISOCode = !(style == kCurrencyStyle && withSymbol);
    return formattedText(object, &m_status, false, [&](char16_t* buffer, int32_t capacity, BackendStatus* status) {
        return numberFormatFormatDouble(m_engine, value, keepISOCode, buffer, capacity, status);
    });
}

String* NumberFormatterWorker::formatInt(const ScriptObject* object, int32_t value)
{
    return formattedText(object, &m_status, true, [&](char16_t* buffer, int32_t capacity, BackendStatus* status) {
        return numberFormatFormatInt(m_engine, value, buffer, capacity, status);
    });
}

String* NumberFormatterWorker::formatUint(const ScriptObject* object, uint32_t value)
{
    return formattedText(object, &m_status, true, [&](char16_t* buffer, int32_t capacity, BackendStatus* status) {
        return numberFormatFormatUint(m_engine, value, buffer, capacity, status);
    });
}

String* NumberFormatterWorker::statusString(const ScriptObject* object) const
{
    return lastOperationStatusString(object, m_status);
}

String* NumberFormatterWorker::localeName(const ScriptObject* object, int32_t which) const
{
    BackendStatus own = kStatusNoError;
    LocaleRecord* record = numberFormatGetLocaleName(m_engine, which, &own);
    String* name = localeNameToString(object, record);
    localeRecordClose(record);
    return name;
}

} // namespace ovrik
