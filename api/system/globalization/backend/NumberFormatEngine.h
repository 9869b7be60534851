// The number-format engine under the number and currency formatters: one formatter's
// settings with the bits of those the program set, every other setting answered from
// the locale (read from a fresh platform formatter), one long-lived platform formatter
// that always holds the current settings with the currency's ISO code as its currency
// text, formatting with digit substitution, and the engine's own parsing of numbers and
// currency amounts. Texts come back through the back-end's buffer protocol: a capacity
// of 0 asks for the size, too small a one gives status 13 and 0.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocalePair.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include <cstdint>

namespace platform {
class NumberFormatter;
}

namespace globalization {

enum NumberFormatStyle : int32_t { kNumberStyle = 1, kCurrencyStyle = 2 };

// The bits of the settings the program set.
enum NumberExplicit : uint32_t {
    kExplicitFractionalDigits = 0x1,
    kExplicitUseGrouping = 0x2,
    kExplicitDigitsType = 0x4,
    kExplicitNegativeNumberFormat = 0x8,
    kExplicitDecimalSeparator = 0x10,
    kExplicitGroupingSeparator = 0x20,
    kExplicitCurrencySymbol = 0x40,
    kExplicitGroupingPattern = 0x80,
    kExplicitCurrencyDecimalSeparator = 0x100,
    kExplicitCurrencyGroupingSeparator = 0x200,
    kExplicitMinusSign = 0x400,
    kExplicitNegativeCurrencyFormat = 0x800,
    kExplicitPositiveCurrencyFormat = 0x1000,
    kExplicitLeadingZero = 0x2000,
    kExplicitTrailingZeros = 0x4000,
    kExplicitCurrencyISOCode = 0x8000,
};

// One numbering of every setting of the engine and its platform layer.
enum NumberFormatKey : int32_t {
    kKeyDecimalSeparator = 0,
    kKeyGroupingSeparator = 1,
    kKeyMinusSign = 2,
    kKeyNegativeNumberFormat = 3,
    kKeyFractionalDigits = 4,
    kKeyUseGrouping = 5,
    kKeyDigitsType = 6,
    kKeyCurrencySymbol = 7,
    kKeyCurrencyFractionalDigits = 8,
    kKeyNegativeCurrencyFormat = 9,
    kKeyPositiveCurrencyFormat = 10,
    kKeyCurrencyDecimalSeparator = 11,
    kKeyCurrencyGroupingSeparator = 12,
    kKeyPositivePrefix = 13,
    kKeyPositiveSuffix = 14,
    kKeyNegativePrefix = 15,
    kKeyNegativeSuffix = 16,
    kKeyGroupingPattern = 17,
    kKeyLeadingZero = 18,
    kKeyTrailingZeros = 19,
    kKeyCurrencyISOCode = 20,
    kKeyNone = 21,
};

// The attribute selectors of the get and set calls.
enum NumberAttribute : int32_t {
    kAttrFractionalDigits = 0,
    kAttrUseGrouping = 1,
    kAttrDigitsType = 2,
    kAttrLeadingZero = 3,
    kAttrTrailingZeros = 4,
    kAttrNegativeNumberFormat = 5,
    kAttrNegativeCurrencyFormat = 6,
    kAttrPositiveCurrencyFormat = 7,
};

// The symbol indexes of the get and set calls.
enum NumberSymbol : int32_t {
    kSymbolDecimalSeparator = 0,
    kSymbolGroupingSeparator = 1,
    kSymbolMinusSign = 2,
    kSymbolCurrencyISOCode = 3,
    kSymbolCurrencySymbol = 4,
    kSymbolCurrencyDecimalSeparator = 5,
    kSymbolCurrencyGroupingSeparator = 6,
};

inline constexpr int32_t kTextAttrGroupingPattern = 1;

NumberFormatKey numberSymbolKey(int32_t symbol);
NumberFormatKey numberTextAttributeKey(int32_t attribute);
// The key of an attribute selector for a style, or kKeyNone.
NumberFormatKey numberAttributeKey(int32_t selector, int32_t style);

// The platform formatter the engine keeps for its life.
struct NumberPlatformHolder;

struct NumberFormatEngine {
    // Bit 0 useGrouping, bit 1 leadingZero, bit 2 trailingZeros.
    uint32_t m_booleans = 0;
    uint32_t m_explicit = 0;
    int16_t m_fractionalDigits = -1;
    int32_t m_digitsType = 0;
    int32_t m_negativeNumberFormat = -1;
    int32_t m_negativeCurrencyFormat = -1;
    int32_t m_positiveCurrencyFormat = -1;
    LocalePair m_locale;
    int32_t m_style = kNumberStyle;
    NumberPlatformHolder* m_platform = nullptr;
    // Each text NUL-terminated.
    char16_t m_decimalSeparator[8] = {};
    char16_t m_groupingSeparator[8] = {};
    char16_t m_currencyDecimalSeparator[8] = {};
    char16_t m_currencyGroupingSeparator[8] = {};
    char16_t m_minusSign[8] = {};
    char16_t m_currencySymbol[128] = {};
    char16_t m_currencyISOCode[8] = {};
    char16_t m_groupingPattern[64] = {};
};

// Null with status 6 for a style that is not 1 or 2, or with the status of the step
// that failed.
NumberFormatEngine* numberFormatOpen(int32_t style, const LocaleRecord* requested, BackendStatus* status);
void numberFormatClose(NumberFormatEngine* engine);

void numberFormatSetAttribute(NumberFormatEngine* engine, int32_t selector, int32_t value, BackendStatus* status);
// The set value, or the locale's default; -1 with status 6 for a bad selector.
int32_t numberFormatGetAttribute(const NumberFormatEngine* engine, int32_t selector, BackendStatus* status);
// `length` -1 reads up to the NUL.
void numberFormatSetSymbol(NumberFormatEngine* engine, int32_t symbol, const char16_t* text, int32_t length,
                           BackendStatus* status);
void numberFormatSetTextAttribute(NumberFormatEngine* engine, int32_t attribute, const char16_t* text,
                                  int32_t length, BackendStatus* status);
int32_t numberFormatGetSymbol(const NumberFormatEngine* engine, int32_t symbol, char16_t* buffer, int32_t capacity,
                              BackendStatus* status);
int32_t numberFormatGetTextAttribute(const NumberFormatEngine* engine, int32_t attribute, char16_t* buffer,
                                     int32_t capacity, BackendStatus* status);

// With `keepISOCode` false a currency engine shows its currency symbol for this call.
int32_t numberFormatFormatDouble(NumberFormatEngine* engine, double value, bool keepISOCode, char16_t* buffer,
                                 int32_t capacity, BackendStatus* status);
int32_t numberFormatFormatInt(NumberFormatEngine* engine, int32_t value, char16_t* buffer, int32_t capacity,
                              BackendStatus* status);
int32_t numberFormatFormatUint(NumberFormatEngine* engine, uint32_t value, char16_t* buffer, int32_t capacity,
                               BackendStatus* status);

// A copy the caller closes: 1 the actual locale, 2 the requested one.
LocaleRecord* numberFormatGetLocaleName(const NumberFormatEngine* engine, int32_t which, BackendStatus* status);
LocaleEnumeration* numberFormatAvailableLocales(BackendStatus* status);

// The parse modes: 0 skips whitespace around the number and reads signs, 1 reads signs
// only, 2 reads neither (the currency parse's).
enum NumberParseMode : int32_t { kParseNumberMode = 0, kParseMode = 1, kParseCurrencyMode = 2 };

// Reads a number of `text` from `*start` (null: 0) within `*length` units (null or -1:
// up to the NUL). On success `*start` and `*length` receive the start and end index of
// the number found; a failure answers 0 with the status set.
double numberFormatParse(const NumberFormatEngine* engine, const char16_t* text, int32_t* start, int32_t* length,
                         int32_t mode, BackendStatus* status);
// Reads a number with currency text around it; the buffer receives that text.
double numberFormatParseCurrency(const NumberFormatEngine* engine, const char16_t* text, int32_t length,
                                 char16_t* buffer, int32_t capacity, BackendStatus* status);

} // namespace globalization
