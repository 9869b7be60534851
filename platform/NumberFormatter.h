// The platform's number formatter, over ICU: a decimal or currency formatter for a
// locale, its properties (separators, signs, affixes, digits, grouping, the currency's
// symbol and code, the rounding increment) read and set one by one, and the text of a
// double or a 64-bit integer. The number-format engine of the globalization back-end
// keeps one per formatter and reads the locale's defaults from fresh ones.
#pragma once

#include "platform/LocaleServices.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class NumberStyle { Decimal = 1, Currency = 2 };

// The text properties of a formatter.
enum class NumberText {
    DecimalSeparator,
    GroupingSeparator,
    MinusSign,
    ZeroSymbol,  // the zero digit output digits count from
    CurrencySymbol,
    CurrencyDecimalSeparator,
    CurrencyGroupingSeparator,
    PositivePrefix,
    PositiveSuffix,
    NegativePrefix,
    NegativeSuffix,
    CurrencyCode,  // ISO 4217 (USD)
};

// The whole-number properties of a formatter; the grouping flag reads 0 or 1.
enum class NumberInteger {
    MaxFractionDigits,
    MinFractionDigits,
    MinIntegerDigits,
    GroupingSize,
    SecondaryGroupingSize,  // 0 when there is no secondary size
    UseGroupingSeparator,
};

class NumberFormatter {
public:
    // A formatter for the locale (the root locale for null), or null when the platform
    // makes none.
    static std::unique_ptr<NumberFormatter> create(const PlatformLocale* locale, NumberStyle style);
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // Empty when the platform has no such property for the formatter.
    std::optional<std::u16string> text(NumberText property) const;
    // False when the platform refuses the value.
    bool setText(NumberText property, std::u16string_view value);

    int32_t integer(NumberInteger property) const;
    void setInteger(NumberInteger property, int32_t value);

    double roundingIncrement() const;
    void setRoundingIncrement(double increment);

    // Empty when the platform gives no text.
    std::optional<std::u16string> format(double value) const;
    std::optional<std::u16string> format(int64_t value) const;

    struct Data;

private:
    explicit NumberFormatter(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

} // namespace platform
