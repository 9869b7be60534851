// The native half of vello.globalization.CurrencyFormatter and CurrencyParseResult: a
// currency engine (style 2) behind a NumberFormatterWorker. The engine's platform
// formatter holds the ISO code as its currency text; a format that asks for the symbol
// has it only for that call. Parsing finds an amount with the currency text around it.
#pragma once

#include "api/system/globalization/NumberFormatterObject.h"

#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class String;

class CurrencyFormatterClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The number-format service's locales; IllegalOperationError 1067 or 1000 on failure.
    ScriptObject* getAvailableLocaleIDNames();
};

class CurrencyFormatterObject : public NumberWorkerObject {
public:
    using NumberWorkerObject::NumberWorkerObject;

    void ctor(String* requestedLocaleIDName);

    String* get_currencyISOCode() { return textProperty(false, globalization::kSymbolCurrencyISOCode); }
    String* get_currencySymbol() { return textProperty(false, globalization::kSymbolCurrencySymbol); }
    // The symbol is stored only when the code left the status at "noError".
    void setCurrency(String* currencyISOCode, String* currencySymbol);

    String* formatImplementation(double value, bool withSymbol)
    {
        return m_worker.formatNumber(this, value, globalization::kCurrencyStyle, withSymbol);
    }
    // Whether `requestedISOCode` is this formatter's own, not empty; the status becomes
    // "noError".
    bool formattingWithCurrencySymbolIsSafe(String* requestedISOCode);
    // NaN and "" when no amount with a currency text of the configured formats is found.
    // Null when the result cannot be constructed.
    ScriptObject* parse(String* value);

    String* get_decimalSeparator() { return textProperty(false, globalization::kSymbolCurrencyDecimalSeparator); }
    void set_decimalSeparator(String* value)
    {
        setTextProperty(false, globalization::kSymbolCurrencyDecimalSeparator, value);
    }
    String* get_groupingSeparator() { return textProperty(false, globalization::kSymbolCurrencyGroupingSeparator); }
    void set_groupingSeparator(String* value)
    {
        setTextProperty(false, globalization::kSymbolCurrencyGroupingSeparator, value);
    }
    uint32_t get_negativeCurrencyFormat()
    {
        return uint32_t(m_worker.workerGetAttribute(globalization::kAttrNegativeCurrencyFormat));
    }
    void set_negativeCurrencyFormat(uint32_t value)
    {
        m_worker.workerSetAttribute(globalization::kAttrNegativeCurrencyFormat, int32_t(value));
    }
    uint32_t get_positiveCurrencyFormat()
    {
        return uint32_t(m_worker.workerGetAttribute(globalization::kAttrPositiveCurrencyFormat));
    }
    void set_positiveCurrencyFormat(uint32_t value)
    {
        m_worker.workerSetAttribute(globalization::kAttrPositiveCurrencyFormat, int32_t(value));
    }
};

class CurrencyParseResultClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class CurrencyParseResultObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    // TypeError 2007 naming "symbol" for null; keeps a copy of the symbol's text.
    void ctor(double value, String* symbol);
    double get_value() const { return m_value; }
    // A new String of the stored text; null when none is stored.
    String* get_currencyString();

    double m_value = 0;
    Gelmo::WriteBarrierRC<String> m_currencyString;
};

} // namespace ovrik
