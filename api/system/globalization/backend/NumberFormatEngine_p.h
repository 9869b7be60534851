// The number-format engine's own helpers, shared by its formatting and parsing files:
// the locale's defaults read from one fresh platform formatter, the settings resolved
// (explicit or default) and the settings pushed into the engine's platform formatter.
#pragma once

#include "api/system/globalization/backend/NumberFormatEngine.h"

#include "platform/NumberFormatter.h"

#include <memory>
#include <string>

namespace globalization {

// The locale's defaults of one engine, all read from one platform formatter made on the
// first question (the engine's style, its actual locale) and released with this.
class NumberDefaults {
public:
    explicit NumberDefaults(const NumberFormatEngine& engine);
    ~NumberDefaults();
    NumberDefaults(const NumberDefaults&) = delete;
    NumberDefaults& operator=(const NumberDefaults&) = delete;

    // The default of an attribute selector (status 12 and 1 for affixes that form no
    // pattern row).
    int32_t attribute(int32_t selector, BackendStatus* status);
    // The default of a symbol key or of the grouping pattern.
    std::u16string text(NumberFormatKey key, BackendStatus* status);

private:
    platform::NumberFormatter* formatter(BackendStatus* status);
    std::u16string platformTextOf(platform::NumberText property, BackendStatus* status);

    const NumberFormatEngine& m_engine;
    std::unique_ptr<platform::NumberFormatter> m_formatter;
    bool m_tried = false;
};

// The explicit value of a setting, else the locale's default.
int32_t resolvedAttribute(const NumberFormatEngine& engine, NumberDefaults& defaults, int32_t selector,
                          BackendStatus* status);
std::u16string resolvedText(const NumberFormatEngine& engine, NumberDefaults& defaults, NumberFormatKey key,
                            BackendStatus* status);

// Pushes every setting into the engine's platform formatter, a currency engine's with its
// ISO code (or, for one call, its currency symbol) as the currency text.
void applyNumberSettings(NumberFormatEngine& engine, bool isoCode, BackendStatus* status);

} // namespace globalization
