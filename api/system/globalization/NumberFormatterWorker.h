// What NumberFormatter and CurrencyFormatter share: a number-format engine and the status
// behind `lastOperationStatus`, with the conversions between script values and engine
// calls. Setters store the engine's status; getters leave it alone, except a symbol read
// whose size query fails, which stores that status and throws MemoryError 1067.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/NumberFormatEngine.h"

#include <cstdint>

namespace ovrik {

class ScriptObject;
class String;

struct NumberFormatterWorker {
    NumberFormatterWorker() = default;
    ~NumberFormatterWorker();
    NumberFormatterWorker(const NumberFormatterWorker&) = delete;
    NumberFormatterWorker& operator=(const NumberFormatterWorker&) = delete;

    // TypeError 2007 naming "requestedLocaleIDName" for a null name, "Constructor Failed"
    // when no engine of `style` can be opened.
    void workerInit(const ScriptObject* object, String* requestedLocaleIDName, int32_t style);

    // A symbol by its index, or (textAttribute) the grouping pattern's text attribute;
    // the caller has checked `text` for null.
    void workerSetTextAttributeOrSymbol(bool textAttribute, int32_t index, const String* text);
    // The empty string when the engine cannot answer.
    String* getTextAttributeOrSymbol(const ScriptObject* object, bool textAttribute, int32_t index);

    void workerSetAttribute(int32_t selector, int32_t value);
    int32_t workerGetAttribute(int32_t selector) const;

    // "NaN" for a NaN without touching the status; with `style` 2 the currency symbol
    // stands in for the ISO code when `withSymbol` is set.
    String* formatNumber(const ScriptObject* object, double value, int32_t style, bool withSymbol);
    // The integer path: MemoryError 1000 when the block a long text needs cannot be had.
    String* formatInt(const ScriptObject* object, int32_t value);
    String* formatUint(const ScriptObject* object, uint32_t value);

    String* statusString(const ScriptObject* object) const;
    // kLocaleActual or kLocaleRequested; the status does not change.
    String* localeName(const ScriptObject* object, int32_t which) const;

    globalization::BackendStatus m_status = globalization::kStatusNoError;
    globalization::NumberFormatEngine* m_engine = nullptr;
};

} // namespace ovrik
