// The native half of vello.globalization.NumberFormatter and NumberParseResult: a
// number engine (style 1) behind a NumberFormatterWorker, the properties over its
// attributes, symbols and grouping pattern, formatting of ints, uints and Numbers, and
// parsing of a whole text or of the first number in it. Engine failures only change the
// status; null arguments and failed construction throw.
#pragma once

#include "api/system/globalization/NumberFormatterWorker.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class String;

// What both formatters' native objects carry and answer alike: the worker, the status
// and locale-name getters and the properties whose selectors do not depend on the style.
class NumberWorkerObject : public ScriptObject {
public:
    NumberWorkerObject(VTable* vtable, ScriptObject* delegate)
        : ScriptObject(vtable, delegate)
    {
    }

    String* get_lastOperationStatus() { return m_worker.statusString(this); }
    String* get_requestedLocaleIDName();
    String* get_actualLocaleIDName();

    int32_t get_fractionalDigits() { return m_worker.workerGetAttribute(globalization::kAttrFractionalDigits); }
    void set_fractionalDigits(int32_t value)
    {
        m_worker.workerSetAttribute(globalization::kAttrFractionalDigits, value);
    }
    bool get_useGrouping() { return m_worker.workerGetAttribute(globalization::kAttrUseGrouping) != 0; }
    void set_useGrouping(bool value) { m_worker.workerSetAttribute(globalization::kAttrUseGrouping, value ? 1 : 0); }
    uint32_t get_digitsType() { return uint32_t(m_worker.workerGetAttribute(globalization::kAttrDigitsType)); }
    void set_digitsType(uint32_t value)
    {
        m_worker.workerSetAttribute(globalization::kAttrDigitsType, int32_t(value));
    }
    bool get_leadingZero() { return m_worker.workerGetAttribute(globalization::kAttrLeadingZero) != 0; }
    void set_leadingZero(bool value) { m_worker.workerSetAttribute(globalization::kAttrLeadingZero, value ? 1 : 0); }
    bool get_trailingZeros() { return m_worker.workerGetAttribute(globalization::kAttrTrailingZeros) != 0; }
    void set_trailingZeros(bool value)
    {
        m_worker.workerSetAttribute(globalization::kAttrTrailingZeros, value ? 1 : 0);
    }

    String* get_groupingPattern() { return textProperty(true, globalization::kTextAttrGroupingPattern); }
    void set_groupingPattern(String* value) { setTextProperty(true, globalization::kTextAttrGroupingPattern, value); }
    String* get_negativeSymbol() { return textProperty(false, globalization::kSymbolMinusSign); }
    void set_negativeSymbol(String* value) { setTextProperty(false, globalization::kSymbolMinusSign, value); }

    NumberFormatterWorker m_worker;

protected:
    String* textProperty(bool textAttribute, int32_t index)
    {
        return m_worker.getTextAttributeOrSymbol(this, textAttribute, index);
    }
    // TypeError 2007 naming "value" for null.
    void setTextProperty(bool textAttribute, int32_t index, String* value);
};

class NumberFormatterClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The number-format service's locales; IllegalOperationError 1067 or 1000 on failure.
    ScriptObject* getAvailableLocaleIDNames();
};

class NumberFormatterObject : public NumberWorkerObject {
public:
    using NumberWorkerObject::NumberWorkerObject;

    void ctor(String* requestedLocaleIDName);

    String* get_decimalSeparator() { return textProperty(false, globalization::kSymbolDecimalSeparator); }
    void set_decimalSeparator(String* value) { setTextProperty(false, globalization::kSymbolDecimalSeparator, value); }
    String* get_groupingSeparator() { return textProperty(false, globalization::kSymbolGroupingSeparator); }
    void set_groupingSeparator(String* value)
    {
        setTextProperty(false, globalization::kSymbolGroupingSeparator, value);
    }
    uint32_t get_negativeNumberFormat()
    {
        return uint32_t(m_worker.workerGetAttribute(globalization::kAttrNegativeNumberFormat));
    }
    void set_negativeNumberFormat(uint32_t value)
    {
        m_worker.workerSetAttribute(globalization::kAttrNegativeNumberFormat, int32_t(value));
    }

    String* formatInt(int32_t value) { return m_worker.formatInt(this, value); }
    String* formatUint(uint32_t value) { return m_worker.formatUint(this, value); }
    String* formatNumber(double value)
    {
        return m_worker.formatNumber(this, value, globalization::kNumberStyle, false);
    }

    // NaN with "parseError" unless the number, spaces around it aside, is the whole text.
    double parseNumber(String* parseString);
    // The first number in the text with where it starts and ends; NaN and both indexes
    // 2147483647 when there is none. Null when the result cannot be constructed.
    ScriptObject* parse(String* parseString);
};

class NumberParseResultClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class NumberParseResultObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    void ctor(double value, int32_t startIndex, int32_t endIndex)
    {
        m_value = value;
        m_startIndex = startIndex;
        m_endIndex = endIndex;
    }
    double get_value() const { return m_value; }
    int32_t get_startIndex() const { return m_startIndex; }
    int32_t get_endIndex() const { return m_endIndex; }

    double m_value = 0;
    int32_t m_startIndex = 0;
    int32_t m_endIndex = 0;
};

} // namespace ovrik
