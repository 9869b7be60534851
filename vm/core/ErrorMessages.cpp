#include "vm/core/ErrorMessages.h"

#include <algorithm>
#include <array>

namespace ovrik {
namespace {

// Texts are stored once for the one message language, "en".
constexpr size_t countsText(const char* text)
{
    return text ? 1 : 0;
}
#define OVRIK_VM_ERROR_HAS_TEXT(name, number, text) +countsText(text)
constexpr size_t kMessageCount = 0 OVRIK_VM_ERRORS(OVRIK_VM_ERROR_HAS_TEXT);
#undef OVRIK_VM_ERROR_HAS_TEXT

constexpr std::array<ErrorMessage, kMessageCount> withTexts()
{
    constexpr ErrorMessage all[] = {
#define OVRIK_VM_ERROR_ROW(name, number, text) {number, text},
        OVRIK_VM_ERRORS(OVRIK_VM_ERROR_ROW)
#undef OVRIK_VM_ERROR_ROW
    };
    std::array<ErrorMessage, kMessageCount> rows{};
    size_t n = 0;
    for (const ErrorMessage& m : all) {
        if (m.text)
            rows[n++] = m;
    }
    return rows;
}

constexpr std::array<ErrorMessage, kMessageCount> kMessages = withTexts();

constexpr bool strictlyIncreasing()
{
    return std::ranges::adjacent_find(kMessages, [](const ErrorMessage& a, const ErrorMessage& b) {
               return a.id >= b.id;
           }) == std::end(kMessages);
}
static_assert(strictlyIncreasing(), "the message table is searched by bisection");

} // namespace

std::span<const ErrorMessage> vmErrorMessages()
{
    return kMessages;
}

const char* vmErrorText(int32_t id)
{
    const auto* entry = std::ranges::lower_bound(kMessages, id, {}, &ErrorMessage::id);
    if (entry == std::end(kMessages) || entry->id != id)
        return nullptr;
    return entry->text;
}

std::string errorMessageTemplate(int32_t id, const char* text)
{
    std::string result = "Error #" + std::to_string(id);
    if (text) {
        result += ": ";
        result += text;
    }
    return result;
}

void substitutePlaceholders(std::string_view templ,
                            std::span<const std::optional<std::string_view>> args,
                            std::string& out)
{
    out.reserve(out.size() + templ.size());
    for (size_t i = 0; i < templ.size(); ++i) {
        const char c = templ[i];
        if (c == '%' && i + 1 < templ.size()) {
            const unsigned index = unsigned(templ[i + 1] - '1');
            if (index < 9 && index < args.size()) {
                if (args[index])
                    out += *args[index];
                ++i;
                continue;
            }
        }
        out += c;
    }
}

} // namespace ovrik
