// A clipboard that keeps what it is given, for the tests of copying and pasting: the
// platform's own keeps nothing.
#pragma once

#include "player/core/PlatformEClipboard.h"

#include <optional>
#include <string>

namespace vello::test {

class KeepingClipboard final : public PlatformEClipboard {
public:
    void clear() override
    {
        plain.reset();
        rich.reset();
    }
    void putPlainText(const char* text, int32_t) override { plain = text; }
    void putRichText(const char* richText, const char* plainText, int32_t) override
    {
        rich = richText;
        plain = plainText;
    }
    std::optional<std::string> getPlainText(int32_t) override { return plain; }
    std::optional<std::string> getRichText() override { return rich; }
    bool hasText() override { return plain.has_value(); }

    std::optional<std::string> plain;
    std::optional<std::string> rich;
};

} // namespace vello::test
